// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "adapters/jack_audio/jack_studio_time.h"
#include "sound/reconnecting_sound_device.h"

namespace gridlume {

// The sound output as a JACK client named "Gridlume Synth" with one output port, "out", that
// plays the shared RenderSource at the server's rate and period, reopened after a loss like every
// real output (connected again, too, when `connect_playback` asks for it). The client never
// starts a server of its own, and libjack's messages are kept off the terminal: failures come back
// as reasons.
// A period of up to kLivePeriodFrames plays the tables as they stand when it starts, for a note's
// latency of one period. A longer one would hold a single snapshot for longer than a keyboard
// note sounds, so it plays the tables one period late instead, each from the frame it was
// written on. Either way the tables reach the mixer on JACK's process thread, which is the
// mixer's one table writer.
// Every member is UI thread only unless it says otherwise.
class JackSoundDevice final : public ReconnectingSoundDevice {
  public:
    // `connect_playback`: connect the port to the first two physical playback ports each time
    // the output starts.
    // `studio`: each connection reads the transport for the engine and carries the clock port,
    // as it asks.
    explicit JackSoundDevice(bool connect_playback,
                             std::chrono::milliseconds retry = std::chrono::seconds(1),
                             JackStudioTime studio = {});

    static constexpr std::uint32_t kLivePeriodFrames = 512;
};

}  // namespace gridlume
