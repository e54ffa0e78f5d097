// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/render_source.h"
#include "sound/sound_device.h"

namespace gridlume {

// One connection to a sound output, calling back into a RenderSource from a thread of its own.
// A connection lives until its server goes away; the source it plays outlives it.
// Every member: the thread that owns the connection (the UI thread, or the thread reopening it),
// one at a time, unless it says otherwise.
class OutputStream {
  public:
    // Closing may wait for the server, without a bound if it has stopped answering; callers
    // that must not hang close a connection on a thread they can give up on.
    virtual ~OutputStream() = default;

    // Starts calling back. Called once.
    virtual Status Start() = 0;
    // True once the server or device has gone away; the connection then never plays again.
    virtual bool Lost() const = 0;

    virtual int rate() const = 0;
    virtual int period_frames() const = 0;
    // What was obtained, for --verbose: the driver, rate, period, the server's latency and the
    // callback thread's scheduling, in one line without a trailing newline.
    virtual std::string Describe() = 0;
    // What the connection changed of its own accord since the last call (a server buffer grown
    // or shrunk), one line each, for --verbose. Never blocks on the server.
    virtual std::vector<std::string> TakeNotes() { return {}; }

    // True for a connection that hands the mixer its tables itself, on its own thread, each at
    // the frame it was written on (see ChunkedOutput); the device then gives every table to
    // WriteWave instead of publishing it. Every connection of one opener answers alike.
    virtual bool TakesTables() const { return false; }
    // For a connection that takes tables: the newest whole table for buffer `buffer` (0 or 1).
    // Lock-free, never blocks.
    virtual void WriteWave(int /*buffer*/, const WaveTable& /*table*/) {}
};

// Opens a connection that plays `source`, or says why it could not. Must end
// within about a second even if the server has stopped answering; called on the UI thread at
// start-up and on a background thread while reopening.
using StreamOpener = std::function<Result<std::unique_ptr<OutputStream>>(
    const std::shared_ptr<RenderSource>& source)>;

}  // namespace gridlume
