// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "adapters/command_line/command_line.h"
#include "adapters/jack_audio/jack_sound_device.h"
#include "synth/engine_host.h"
#include "synth/synth.h"

namespace gridlume {

class MidiHookup;
struct MidiHookupDeleter {
    void operator()(MidiHookup* hookup) const;
};
using MidiHandle = std::unique_ptr<MidiHookup, MidiHookupDeleter>;

// The MIDI input as the program meets it. Under --audio jack, with `jack_midi`, it is the port
// the JACK output's own client carries, read in its process callback; this only says what
// becomes of it. Otherwise it opens the RtMidi port (the ALSA sequencer, or JACK MIDI when there
// is none), connects the sources --midi-connect names, and hands what arrives to `engine` on
// the audio thread (or, without one, plays it through the keyboard box on the UI thread's event
// loop). MIDI that cannot start is not an error: it is silent, or one line on stderr when
// --midi-connect asked for it. Keep the result alive while the event loop runs, and end it
// before the synth and the engine. UI thread.
MidiHandle StartMidi(const Options& options, Synth& synth, EngineHost* engine,
                     std::shared_ptr<JackMidiInput> jack_midi);

}  // namespace gridlume
