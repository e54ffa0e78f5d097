// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "adapters/command_line/command_line.h"
#include "adapters/jack_audio/jack_sound_device.h"
#include "sound/sound_device.h"
#include "synth/engine_host.h"

namespace gridlume {

// The sound output the command line names: PulseAudio through libpulse, SDL2 or a JACK client.
// Without --audio, PulseAudio when a PulseAudio or PipeWire server answers (this may wait about
// half a second), SDL2 otherwise (systems with only ALSA). --period sets the PulseAudio and SDL2
// outputs' period, --raw-output takes the reconstruction filter out of any of them. Opening it is
// left to the start-up sequence, so that a missing server fails there like any other output. Under
// --audio jack, --sync jack and --send-clock make the JACK client read the transport for `engine`
// and carry the clock port. UI thread. `jack_midi`: the MIDI input port the JACK output's client
// carries, under --audio jack.
std::unique_ptr<SoundDevice> MakeSoundDevice(const Options& options, EngineHost* engine = nullptr,
                                             std::shared_ptr<JackMidiInput> jack_midi = nullptr);

}  // namespace gridlume
