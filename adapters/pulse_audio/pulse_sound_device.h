// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "sound/adaptive_server_buffer.h"
#include "sound/reconnecting_sound_device.h"

namespace gridlume {

// How the PulseAudio output sizes its stream. The server asks for `period_frames` at a time
// and keeps `buffer_periods` of them queued, but no fewer than three (one the sink's latency is
// held to, two more), which bounds both the latency and how late the callback thread may wake
// before the sink runs dry. Unless the period is chosen, it is 64 frames on a PulseAudio server
// and 128 on PipeWire's service, whose graph then runs at that quantum (see the .cpp).
// When `adaptive`, the server buffer starts there and grows each time the stream runs dry, up
// to `most_buffer_frames`, and halves again after each quiet while, down to a floor that rises
// when the stream runs dry at it on a quiet machine (see AdaptiveServerBuffer).
// The most is some 370 ms: with every core busy the server's own thread was seen to leave the
// stream unasked for over 100 ms at a time.
struct PulseBuffering {
    std::optional<int> period_frames;
    int buffer_periods = 2;
    bool adaptive = true;
    int most_buffer_frames = 16384;
};

// The sound output straight through libpulse, to a PulseAudio server or PipeWire's PulseAudio
// service: 44100 Hz signed 16-bit mono, with the server's buffer and request size chosen
// explicitly (SDL2's PulseAudio back-end fixes them at one period, and its wait loop has no
// timeout). Its callback runs on a pa_threaded_mainloop thread made real-time; it is reopened
// after a loss like every real output.
// Every member is UI thread only unless it says otherwise.
class PulseSoundDevice final : public ReconnectingSoundDevice {
  public:
    explicit PulseSoundDevice(PulseBuffering buffering = {});
};

// True when a PulseAudio (or PipeWire-Pulse) server answers within about half a second,
// without starting one. Any thread.
bool PulseServerAnswers();

}  // namespace gridlume
