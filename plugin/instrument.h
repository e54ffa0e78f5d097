// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "files/pattern_document.h"
#include "keyboard/midi_notes.h"
#include "plugin/published_document.h"
#include "plugin/uris.h"
#include "sequencer/beat_follower.h"
#include "synth/document_messages.h"
#include "synth/engine.h"

namespace gridlume {

// The plugin's ports, in the order of the bundle's TTL.
enum class PluginPort : std::uint32_t {
    Control,  // atom input: MIDI, time:Position, patch:Set and patch:Get
    Notify,   // atom output: patch:Set of the pattern file once it is loaded
    Out,      // audio output
    Osc1,     // the keyboard window's sliders, raw values as the window has them
    Osc2,
    AM1,
    AM2,
    FM,
    Volume,
    Decay,
    Attack,
    StepCount,   // 1..32
    Speed,       // ms per step in Free mode, 1..1600
    Sync,        // 0 Host, 1 Free
    StepLength,  // 4, 8, 16, 32: the note value of one step in Host mode
    MidiBase,    // the note that plays harmonic 1
    Play,        // Free mode's play (1) and stop (0)
};
inline constexpr std::uint32_t kPluginPorts = 17;

enum class SyncMode : int { Host = 0, Free = 1 };

// The whole document as messages to the window: lanes, step count, speed, keyboard settings and
// the six preset slots.
inline constexpr std::size_t kDocumentWords =
    kLaneCount * kSteps + 2 + kKeySettingCount + kPresetMessageCount;

// A pattern file read and checked by the worker, on its way into run() and back to be freed.
struct LoadedPatternFile {
    PatternDocument document;
    std::string path;
};

// The LV2 instrument: the whole synth on one engine at the host's rate, played by run() in the
// host's blocks. MIDI notes, transport positions and parameter messages take effect at their
// frames inside a block; the steps follow the host's beats in Host mode and the pattern's own
// speed in Free mode. Documents (a restored state, a pattern file) are read and checked off the
// audio thread and applied by run() in one step.
// Threads: the constructor, Activate, Deactivate and Restore on the host's instantiation thread
// (never at the same time as Run); Run and WorkResponse on the audio thread, lock-free and
// allocation-free; Work on the host's worker thread; Save on any host thread, even during Run.
class Instrument {
  public:
    // `features` must hold urid:map; log:log and work:schedule are used when there.
    Instrument(double rate, const LV2_Feature* const* features);
    bool ok() const { return map_ != nullptr; }

    void ConnectPort(std::uint32_t port, void* data);
    void Activate();
    void Deactivate();
    void Run(std::uint32_t frames);

    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           std::uint32_t size, const void* data);
    LV2_Worker_Status WorkResponse(std::uint32_t size, const void* data);

    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

  private:
    void TakeDocuments();
    void ApplyControls();
    void KeepControlsAsTheyStand();
    void SetSync(SyncMode mode);
    void HandleEvent(const LV2_Atom_Event& event, std::int64_t at);
    void HandlePosition(const LV2_Atom_Object& position, std::int64_t at);
    void HandlePatchSet(const LV2_Atom_Object& set);
    void HandlePatchGet(const LV2_Atom_Object& get);
    void HandleEdits(const LV2_Atom_Object& edits);
    // To the window: the whole document as edits, and what plays once a screen frame has passed.
    void WriteDocument();
    void WriteView(std::uint32_t frames);
    // Renders the frames of this block up to `target`, ticking the steps at the frames where the
    // host's beats begin them.
    void RenderTo(std::uint32_t target);
    void RenderFrames(std::uint32_t frames);
    void WritePatternFileNotice(std::uint32_t frame);
    void ScheduleFree();
    void Retire(LoadedPatternFile* file);
    void Log(const std::string& line);

    LV2_URID_Map* map_ = nullptr;
    LV2_Worker_Schedule* schedule_ = nullptr;
    LV2_Log_Logger logger_{};
    std::unique_ptr<Uris> uris_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame notify_frame_{};
    bool notifying_ = false;

    Engine engine_;
    BeatFollower follower_;
    SyncMode sync_ = SyncMode::Host;
    StepLength step_length_ = StepLength::Sixteenth;
    MidiNoteInput midi_;
    bool free_playing_ = false;
    std::int64_t onset_cursor_ = 0;  // frames before this have had their steps ticked

    std::array<float*, kPluginPorts> ports_{};
    std::array<int, kPluginPorts> applied_{};  // the control values last acted on

    // The block being rendered: its first frame in the engine's count and how far it has come.
    std::int64_t block_start_ = 0;
    std::uint32_t rendered_ = 0;
    float* out_ = nullptr;
    std::array<std::int16_t, 256> scratch_{};

    // A restored state, checked on the host's thread, waiting for run().
    PatternDocument restored_{};
    std::atomic<bool> restored_waiting_{false};
    // A loaded pattern file, handed over by the worker's response, waiting for run().
    LoadedPatternFile* arrived_file_ = nullptr;
    // Files run() is done with, waiting to go back to the worker to be freed.
    std::array<LoadedPatternFile*, 16> spent_{};
    std::size_t spent_count_ = 0;
    std::array<std::uint8_t, 8 + 4096> work_message_{};
    bool document_changed_ = false;
    PublishedDocument published_;

    // The pattern file loaded last, for patch:Get and the notice on the notify port.
    std::array<char, 4096> pattern_file_{};
    std::uint32_t pattern_file_size_ = 0;  // without the terminating zero
    bool announce_pattern_file_ = false;

    // The window's copy: the whole document goes out when it asks for it and whenever the
    // document changed otherwise than by the window's own edits.
    bool send_document_ = false;
    std::int64_t view_interval_ = 1;  // frames in one screen frame
    std::int64_t frames_to_view_ = 0;
    std::array<std::uint64_t, kDocumentWords> document_words_{};
    EngineView shown_{};
    std::uint64_t shown_meter_serial_ = ~std::uint64_t{0};
    bool shown_playing_ = false;
    bool view_asked_ = true;
};

}  // namespace gridlume
