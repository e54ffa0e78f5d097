// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/period_rest.h"

namespace gridlume {

bool PeriodRest::Skip(bool input) {
    if (wake_ != nullptr) {
        if (!input && wake_->armed()) return true;
        // The output's own input ends the rest: whoever posts from now on finds it over, and the
        // eventfd, which nothing here reads, is written no more.
        wake_->Cancel();
        wake_ = nullptr;
        // The silent periods were played, but no callback of the engine's was late for them.
        source_->ForgetLastCallback();
        return false;
    }
    if (input || source_ == nullptr || !source_->TryRest()) return false;
    wake_ = source_->rest_wake();
    if (wake_ == nullptr) return false;
    // relaxed: a figure for --verbose.
    rests_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace gridlume
