-- SPDX-License-Identifier: GPL-3.0-or-later
-- Run by ardour7-lua: makes a session at SESSION_BPM in SESSION_DIR with one MIDI track holding
-- Gridlume Synth, loads the LV2 preset labelled PRESET_LABEL into it, and saves the session, so
-- that the plugin's state in the session holds the preset's pattern.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy back-end")
local dir = assert(os.getenv("SESSION_DIR"))
local bpm = assert(tonumber(os.getenv("SESSION_BPM")))
local label = assert(os.getenv("PRESET_LABEL"))
local uri = "https://www.gridlume.example.org/lv2/gridlume-synth"

local session = assert(create_session(dir, "gridlume", 48000), "no session")
local tempo_map = Temporal.TempoMap.write_copy()
tempo_map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tempo_map)

local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
assert(not info:isnil(), "the plugin is not on LV2_PATH")
local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
local tracks = session:new_midi_track(midi, stereo, false, info, nil, nil, 1, "Gridlume",
                                      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                      true, false)
local track = assert(tracks:front(), "no track")
local insert = track:nth_plugin(0)
assert(not insert:isnil(), "no plugin on the track")
local plugin = insert:to_insert():plugin(0)
local preset = assert(plugin:preset_by_label(label), "no preset " .. label)
assert(plugin:load_preset(preset), "the preset did not load")
-- Ardour connects a new track to the master bus on a thread of its own, some time after the
-- track is made; a session saved before then keeps a track that reaches no output, and renders
-- silence.
local master = assert(session:master_out(), "no master bus")
local function reaches_master()
  for n = 0, 1 do
    local ours = track:output():audio(n)
    local theirs = master:input():audio(n)
    if ours:isnil() or theirs:isnil() or not ours:connected_to(theirs:name()) then
      return false
    end
  end
  return true
end
local waited = 0
while not reaches_master() do
  assert(waited < 30000, "the track was not connected to the master bus within 30 s")
  ARDOUR.LuaAPI.usleep(10000)
  waited = waited + 10
end
print("gridlume-session: " .. track:name() .. " holds " .. insert:display_name() .. " at " ..
      bpm .. " bpm")
session:save_state("", false, false, false, false, false)
close_session()
