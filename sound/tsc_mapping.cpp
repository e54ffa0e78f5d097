// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/tsc_mapping.h"

#include <cmath>

namespace gridlume {

// True also when the mapping is or becomes broken, as another pair would not help; a spread out of
// range gives false and changes nothing.
bool TscMapping::Calibrate(Pair pair) {
    if (broken_) return true;
    if (pair.spread_ns < 0 || pair.spread_ns > kMaxSpreadNs) return false;
    if (!anchored_) {
        anchor_ = pair;
        anchored_ = true;
        return true;
    }
    if (pair.ticks <= anchor_.ticks || pair.ns <= anchor_.ns) {
        broken_ = true;
        return true;
    }
    if (ready_) {
        // Ns works from the old anchor and slope, so this check must come before both are replaced
        // below.
        const std::optional<double> predicted = Ns(pair.ticks);
        if (!predicted || std::abs(*predicted - static_cast<double>(pair.ns)) > kMaxStrayNs) {
            broken_ = true;
            return true;
        }
        ++reanchors_;
    }
    ns_per_tick_ =
        static_cast<double>(pair.ns - anchor_.ns) / static_cast<double>(pair.ticks - anchor_.ticks);
    anchor_ = pair;
    anchor_ns_ = static_cast<double>(pair.ns);
    last_ticks_ = pair.ticks;
    // At 0.5 ns per tick, 100,000,000 ns become 200,000,000 ticks; the slope is above zero because
    // both differences were checked.
    anchor_span_ticks_ =
        static_cast<std::uint64_t>(static_cast<double>(kAnchorSpanNs) / ns_per_tick_);
    ready_ = true;
    return true;
}

bool TscMapping::Due(std::uint64_t ticks, std::int64_t steady_ns) const {
    if (broken_) return false;
    if (!anchored_) return true;
    // anchor_span_ticks_ is still 0 before the first slope, so DueByTicks would be true at once.
    if (!ready_) return steady_ns - anchor_.ns >= kFirstSpanNs;
    return DueByTicks(ticks);
}

}  // namespace gridlume
