// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/render_source.h"

namespace gridlume {

// How an output whose server calls it every period, whatever it holds, rests while its engine is
// at rest (see FrameSource::TryRest): each period then plays silence without asking the engine
// for frames, until something is posted to the engine or the output reads input of its own (MIDI
// events of the period) that the engine must hear from that period's first frame. It looks at
// the engine's wake-up by its flag, never by its eventfd, so that a rest costs the callback no
// system call.
// The output's audio thread only, unless it says otherwise.
class PeriodRest {
  public:
    // An output without a source never rests.
    explicit PeriodRest(RenderSource* source) : source_(source) {}

    // At the start of a period, before anything reaches the engine; `input` when the output holds
    // events for the engine in this period. True when the period is to be silence and the engine
    // left alone; false when the engine renders it, which a rest that ends here allows at once.
    // Lock-free, no allocation, no system call.
    bool Skip(bool input);

    bool resting() const { return wake_ != nullptr; }
    // Any thread: how many rests have begun.
    std::uint64_t rests() const { return rests_.load(std::memory_order_relaxed); }

  private:
    RenderSource* source_;
    RestWake* wake_ = nullptr;  // the armed wake-up of the rest under way; null while playing
    std::atomic<std::uint64_t> rests_{0};
};

}  // namespace gridlume
