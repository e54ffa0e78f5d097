// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace gridlume {

// Turns readings of the processor's time-stamp counter into the steady clock's nanoseconds since
// start, from pairs of readings of both taken together. The first slope comes from a short span,
// and a fresh pair every second re-anchors the mapping and re-measures the slope, so that it
// follows the steady clock as that is slewed. A counter that runs backwards, or a mapping that
// has strayed from the steady clock by more than kMaxStrayNs at a fresh pair, is not trusted
// again: the mapping then stays broken and the caller reads the steady clock itself.
// Pure arithmetic on the readings it is given; UI thread only, as the clock that owns it.
class TscMapping {
  public:
    struct Pair {
        std::uint64_t ticks;
        std::int64_t ns;  // steady clock, since start
    };

    static constexpr std::int64_t kFirstSpanNs = 50'000'000;
    static constexpr std::int64_t kAnchorSpanNs = 1'000'000'000;
    static constexpr double kMaxStrayNs = 100'000.0;

    // Takes a pair read together; the first only anchors, the later ones also measure.
    void Calibrate(Pair pair);
    // Whether a fresh pair is due: before the first slope, once the steady clock says the first
    // span has passed; after it, once a second's worth of ticks has.
    bool Due(std::uint64_t ticks, std::int64_t steady_ns) const;
    bool DueByTicks(std::uint64_t ticks) const {
        return ticks - anchor_.ticks >= anchor_span_ticks_;
    }

    bool ready() const { return ready_ && !broken_; }
    bool broken() const { return broken_; }
    bool anchored() const { return anchored_; }

    // Nanoseconds since start for a reading taken after the last pair, or nothing when the
    // mapping is not ready or the counter has gone back behind that pair (which breaks it).
    std::optional<double> Ns(std::uint64_t ticks) {
        // Inline: the clock asks this at every point of a pass.
        if (!ready_ || broken_) return std::nullopt;
        if (ticks < anchor_.ticks) {
            broken_ = true;
            return std::nullopt;
        }
        return anchor_ns_ +
               static_cast<double>(static_cast<std::int64_t>(ticks - anchor_.ticks)) * ns_per_tick_;
    }

  private:
    Pair anchor_{};
    double anchor_ns_ = 0.0;
    double ns_per_tick_ = 0.0;
    std::uint64_t anchor_span_ticks_ = 0;
    bool anchored_ = false;
    bool ready_ = false;
    bool broken_ = false;
};

}  // namespace gridlume
