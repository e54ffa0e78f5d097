// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/adaptive_server_buffer.h"

#include <algorithm>

namespace gridlume {

AdaptiveServerBuffer::AdaptiveServerBuffer(ServerBufferBounds bounds, Time start)
    : bounds_(bounds),
      frames_(std::max(1, bounds.least_frames)),
      last_change_(start),
      last_underflow_(start),
      last_growth_(std::nullopt),
      quiet_(bounds.quiet) {
    bounds_.longest_quiet = std::max(bounds_.longest_quiet, bounds_.quiet);
    bounds_.most_frames = std::max(bounds_.most_frames, frames_);
}

std::optional<int> AdaptiveServerBuffer::Underflowed(Time now) {
    last_underflow_ = now;
    if (last_shrink_ && now - *last_shrink_ < quiet_) {
        quiet_ = std::min(quiet_ * 2, bounds_.longest_quiet);
        last_shrink_.reset();  // once per shrink
    }
    if (frames_ >= bounds_.most_frames) return std::nullopt;
    // The first growth of a spell is at once; later ones wait for the last to settle.
    if (last_growth_ && now - *last_growth_ < bounds_.settle) return std::nullopt;
    frames_ = std::min(frames_ * 2, bounds_.most_frames);
    last_change_ = now;
    last_growth_ = now;
    return frames_;
}

std::optional<int> AdaptiveServerBuffer::Quiet(Time now) {
    // Each step down waits a whole quiet while after the last underflow and the last change.
    const Time since = std::max(last_underflow_, last_change_);
    if (now - since < quiet_) return std::nullopt;
    if (frames_ <= bounds_.least_frames) {
        // A whole quiet while at the least buffer: the trouble is over.
        quiet_ = bounds_.quiet;
        last_shrink_.reset();
        return std::nullopt;
    }
    // The last shrink held for the quiet while that just passed.
    if (last_shrink_) quiet_ = std::max(quiet_ / 2, bounds_.quiet);
    frames_ = std::max(frames_ / 2, bounds_.least_frames);
    last_change_ = now;
    last_shrink_ = now;
    return frames_;
}

}  // namespace gridlume
