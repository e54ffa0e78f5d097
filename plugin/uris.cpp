// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/uris.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

namespace gridlume {

// Asks the host's URID map for the integer id of each URI the instrument uses and keeps the ids in
// fields, so that code holding a Uris can compare atom types and properties as integers. The ids
// are the host's to choose, so they must not be stored or carried over to another host.
Uris::Uris(LV2_URID_Map* map) {
    // The map and its function pointer must be valid here. The handle is the host's own and goes
    // back to it untouched.
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atom_Blank = m(LV2_ATOM__Blank);
    atom_Object = m(LV2_ATOM__Object);
    atom_Path = m(LV2_ATOM__Path);
    atom_String = m(LV2_ATOM__String);
    atom_URID = m(LV2_ATOM__URID);
    atom_Int = m(LV2_ATOM__Int);
    atom_Long = m(LV2_ATOM__Long);
    atom_Float = m(LV2_ATOM__Float);
    atom_Double = m(LV2_ATOM__Double);
    atom_Sequence = m(LV2_ATOM__Sequence);
    atom_eventTransfer = m(LV2_ATOM__eventTransfer);
    midi_MidiEvent = m(LV2_MIDI__MidiEvent);
    time_Position = m(LV2_TIME__Position);
    time_bar = m(LV2_TIME__bar);
    time_barBeat = m(LV2_TIME__barBeat);
    time_beatUnit = m(LV2_TIME__beatUnit);
    time_beatsPerBar = m(LV2_TIME__beatsPerBar);
    time_beatsPerMinute = m(LV2_TIME__beatsPerMinute);
    time_speed = m(LV2_TIME__speed);
    patch_Set = m(LV2_PATCH__Set);
    patch_Get = m(LV2_PATCH__Get);
    patch_property = m(LV2_PATCH__property);
    patch_value = m(LV2_PATCH__value);
    // Adjacent literals join at compile time into the plugin's URI, "#" and this name.
    pattern_file = m(GRIDLUME_LV2_PREFIX "patternFile");
    document = m(GRIDLUME_LV2_PREFIX "document");
    atom_Vector = m(LV2_ATOM__Vector);
    atom_Chunk = m(LV2_ATOM__Chunk);
    edits = m(GRIDLUME_LV2_PREFIX "Edits");
    messages = m(GRIDLUME_LV2_PREFIX "messages");
    view = m(GRIDLUME_LV2_PREFIX "View");
    shown = m(GRIDLUME_LV2_PREFIX "shown");
    meters = m(GRIDLUME_LV2_PREFIX "meters");
}

}  // namespace gridlume
