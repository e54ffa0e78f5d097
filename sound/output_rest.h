// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sound/render_source.h"

namespace gridlume {

// How an output that a sound server feeds on request rests while its engine is at rest (see
// FrameSource::TryRest): it leaves the server's requests unanswered, so that the server plays
// out what it holds (the engine's silence), runs dry and stops asking, and the output's thread
// sleeps. Once the engine's wake-up fires, the output writes at once whatever the server will
// take: what was posted is heard from the first frame the server gets, in a buffer that has
// nearly run dry. It keeps the stream position where writing stopped, so that the underflow the
// drain causes is told apart from one a late server causes.
// The output's audio thread only, unless it says otherwise.
class OutputRest {
  public:
    // An output without a source (a probe of the server) never rests. `silent_bytes` is how much
    // of the stream the source's silence before a rest fills (kSilenceBeforeRestMs of it): a
    // server that plays in quanta runs dry with part of a quantum unplayed, so a drain is any
    // underflow within that much before where writing stopped; one there was inaudible anyway.
    OutputRest(RenderSource* source, std::int64_t silent_bytes)
        : source_(source), silent_bytes_(silent_bytes) {}

    // The server asks for frames: true when the output should render and write them now;
    // false while it rests instead, writing nothing until Woken says so.
    bool Answer();
    // `bytes` more of the stream were written.
    void Wrote(std::size_t bytes) { written_ += static_cast<std::int64_t>(bytes); }
    // The engine's wake-up became readable: empties it, and returns true when that ended a
    // rest; the output should then write whatever the server will take.
    bool Woken();
    // The server reports that the stream ran dry at stream position `index` (in bytes;
    // negative when the server does not say): false for the drain of a rest, which ends where
    // writing stopped or in the silence just before, and for any report while resting that
    // gives no position.
    bool CountsAsUnderflow(std::int64_t index) const;

    bool resting() const { return resting_; }
    // Any thread: how many rests have begun.
    std::uint64_t rests() const { return rests_.load(std::memory_order_relaxed); }

  private:
    RenderSource* source_;
    std::int64_t silent_bytes_;
    bool resting_ = false;
    std::int64_t written_ = 0;
    std::int64_t rested_at_ = -1;  // where the last rest stopped writing
    std::atomic<std::uint64_t> rests_{0};
};

}  // namespace gridlume
