// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "adapters/command_line/command_line.h"
#include "synth/synth.h"

namespace gridlume {

class MidiHookup;
struct MidiHookupDeleter {
    void operator()(MidiHookup* hookup) const;
};
using MidiHandle = std::unique_ptr<MidiHookup, MidiHookupDeleter>;

// Opens the MIDI input port (JACK MIDI under --audio jack, the ALSA sequencer or JACK MIDI
// otherwise), connects the sources --midi-connect names, and plays what arrives through the
// keyboard box, on the UI thread's event loop. MIDI that cannot start is not an error: it is
// silent, or one line on stderr when --midi-connect asked for it. Keep the result alive while
// the event loop runs, and end it before the synth. UI thread.
MidiHandle StartMidi(const Options& options, Synth& synth);

}  // namespace gridlume
