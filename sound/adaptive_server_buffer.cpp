// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/adaptive_server_buffer.h"

#include <algorithm>

namespace gridlume {

AdaptiveServerBuffer::AdaptiveServerBuffer(ServerBufferBounds bounds, Time start)
    : bounds_(bounds),
      frames_(std::max(1, bounds.least_frames)),
      floor_(frames_),
      last_change_(start),
      last_underflow_(start),
      last_growth_(std::nullopt),
      quiet_(bounds.quiet) {
    bounds_.longest_quiet = std::max(bounds_.longest_quiet, bounds_.quiet);
    bounds_.busy_quiet =
        std::min(std::max(bounds_.busy_quiet, bounds_.quiet), bounds_.longest_quiet);
    bounds_.most_frames = std::max(bounds_.most_frames, frames_);
    bounds_.most_floor_frames = std::clamp(bounds_.most_floor_frames, frames_, bounds_.most_frames);
}

std::optional<int> AdaptiveServerBuffer::Underflowed(Time now, int late_frames) {
    last_underflow_ = now;
    if (last_shrink_ && now - *last_shrink_ < quiet_) {
        // The machine is still busy: wait at least as long as for a busy machine.
        quiet_ = std::min(std::max(quiet_ * 2, bounds_.busy_quiet), bounds_.longest_quiet);
        last_shrink_.reset();  // once per shrink
    }
    const long long late = std::max(0, late_frames);
    // The first growth of a spell is at once; later ones wait for the last to settle, unless
    // they tell of a wait that the grown buffer does not hold.
    const bool settling = last_growth_ && now - *last_growth_ < bounds_.settle;
    if (late > bounds_.busy_wait_frames) {
        busy_ = true;
        quiet_ = std::max(quiet_, bounds_.busy_quiet);
    } else if (frames_ == floor_ && !settling) {
        // Dry at the floor on a machine that is not busy: its own jitter needs more. Dry again
        // while a growth to the raised floor settles is the same late spell, not a second one.
        floor_ = std::min(2 * floor_, bounds_.most_floor_frames);
    }
    if (frames_ >= bounds_.most_frames) return std::nullopt;
    // What holds the wait twice over, in doublings of the buffer.
    long long covering = frames_;
    while (covering < 2 * late) covering *= 2;
    if (settling && covering <= frames_) return std::nullopt;
    const long long grown = std::max(covering, settling ? 0LL : 2LL * frames_);
    frames_ = static_cast<int>(std::min(grown, static_cast<long long>(bounds_.most_frames)));
    last_change_ = now;
    last_growth_ = now;
    return frames_;
}

std::optional<int> AdaptiveServerBuffer::Quiet(Time now) {
    // Each step down waits a whole quiet while after the last underflow and the last change.
    const Time since = std::max(last_underflow_, last_change_);
    if (now - since < quiet_) return std::nullopt;
    if (frames_ <= floor_) {
        // A whole quiet while at the floor: the trouble is over.
        quiet_ = bounds_.quiet;
        last_shrink_.reset();
        return std::nullopt;
    }
    if (busy_) {
        // A whole busy quiet while without an underflow: the load is over, and the buffer comes
        // down a step after each first quiet while from here.
        busy_ = false;
        quiet_ = bounds_.quiet;
    } else if (last_shrink_) {
        // The last shrink held for the quiet while that just passed.
        quiet_ = std::max(quiet_ / 2, bounds_.quiet);
    }
    frames_ = std::max(frames_ / 2, floor_);
    last_change_ = now;
    last_shrink_ = now;
    return frames_;
}

}  // namespace gridlume
