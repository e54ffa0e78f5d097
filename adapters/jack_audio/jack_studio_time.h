// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <jack/jack.h>

#include <cstdint>

#include "synth/engine_host.h"

namespace gridlume {

// What the JACK output's client does for the studio's time beside playing: read the transport
// for the engine each period, and carry a MIDI output port for the clock the engine sends.
struct JackStudioTime {
    EngineHost* host = nullptr;  // must outlive the device
    bool follow_transport = false;
    bool send_clock = false;
};

inline constexpr const char* kClockPortName = "Gridlume Synth clock";

// Process thread; lock-free, no allocation: the transport at the period's first frame, handed to
// the engine before the period is rendered.
void ReadJackTransport(jack_client_t* client, EngineHost& host);

// Process thread; lock-free, no allocation: the clock bytes the engine sent while rendering the
// period that began at engine frame `period_start`, written at their frames into `port`'s buffer.
void WriteJackClock(jack_port_t* port, jack_nframes_t frames, std::int64_t period_start,
                    EngineHost& host);

}  // namespace gridlume
