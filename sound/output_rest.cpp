// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/output_rest.h"

namespace gridlume {

bool OutputRest::Answer() {
    if (resting_) return false;
    if (source_ == nullptr || !source_->TryRest()) return true;
    resting_ = true;
    rested_at_ = written_;
    // relaxed: a figure for --verbose.
    rests_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool OutputRest::Woken() {
    if (source_ == nullptr) return false;
    if (RestWake* wake = source_->rest_wake()) wake->Drain();
    if (!resting_) return false;
    resting_ = false;
    // The time asleep is no gap between callbacks.
    source_->ForgetLastCallback();
    return true;
}

bool OutputRest::CountsAsUnderflow(std::int64_t index) const {
    if (index < 0) return !resting_;
    return rested_at_ < 0 || index > rested_at_ || index < rested_at_ - silent_bytes_;
}

}  // namespace gridlume
