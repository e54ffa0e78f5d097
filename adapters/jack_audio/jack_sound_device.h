// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "adapters/jack_audio/jack_studio_time.h"
#include "sound/reconnecting_sound_device.h"

namespace gridlume {

// The MIDI input port "Gridlume Synth" that the output's own client carries, read in its process
// callback and handed to the engine at each event's frame. Every connection registers it again,
// connects it to the sources `connect` names, and says here how that went.
struct JackMidiInput {
    // Connect the port to every JACK MIDI output whose full name contains this, at each start.
    std::optional<std::string> connect;
    // Any thread: the number of the connection whose port is registered on a server that runs,
    // 0 while there is none (not yet, a lost server, a port that could not be registered).
    std::atomic<std::uint64_t> open_connection{0};
    // Any thread: how many sources the newest connection connected the port to.
    std::atomic<int> sources{0};
};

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
// While the engine rests (see FrameSource::TryRest) each period is silence and the engine is left
// alone, until something is posted to it or a MIDI event of the period comes in.
// Every member is UI thread only unless it says otherwise.
class JackSoundDevice final : public ReconnectingSoundDevice {
  public:
    // `connect_playback`: connect the port to the first two physical playback ports each time
    // the output starts.
    // `midi`, when given, adds the MIDI input port to every connection's client.
    // `studio`: each connection reads the transport for the engine and carries the clock port,
    // as it asks.
    explicit JackSoundDevice(bool connect_playback,
                             std::chrono::milliseconds retry = std::chrono::seconds(1),
                             JackStudioTime studio = {},
                             std::shared_ptr<JackMidiInput> midi = nullptr);

    static constexpr std::uint32_t kLivePeriodFrames = 512;
};

}  // namespace gridlume
