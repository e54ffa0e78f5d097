// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <lv2/urid/urid.h>

namespace gridlume {

// The plugin's own names; the TTL of the bundle gives the same.
#define GRIDLUME_LV2_URI "https://www.gridlume.example.org/lv2/gridlume-synth"
#define GRIDLUME_LV2_PREFIX GRIDLUME_LV2_URI "#"

// Every URI the instrument reads or writes, mapped once when it is made.
struct Uris {
    explicit Uris(LV2_URID_Map* map);

    LV2_URID atom_Blank;
    LV2_URID atom_Object;
    LV2_URID atom_Path;
    LV2_URID atom_String;
    LV2_URID atom_URID;
    LV2_URID atom_Int;
    LV2_URID atom_Long;
    LV2_URID atom_Float;
    LV2_URID atom_Double;
    LV2_URID atom_Sequence;
    LV2_URID atom_eventTransfer;
    LV2_URID midi_MidiEvent;
    LV2_URID time_Position;
    LV2_URID time_bar;
    LV2_URID time_barBeat;
    LV2_URID time_beatUnit;
    LV2_URID time_beatsPerBar;
    LV2_URID time_beatsPerMinute;
    LV2_URID time_speed;
    LV2_URID patch_Set;
    LV2_URID patch_Get;
    LV2_URID patch_property;
    LV2_URID patch_value;
    LV2_URID pattern_file;
    LV2_URID document;
    // The plugin's own vocabulary with its window: edits as packed messages both ways, what the
    // instrument plays (position, lit steps, markers, shapes, play lamp) and its meter frame.
    LV2_URID atom_Vector;
    LV2_URID atom_Chunk;
    LV2_URID edits;
    LV2_URID messages;
    LV2_URID view;
    LV2_URID shown;
    LV2_URID meters;
};

}  // namespace gridlume
