// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/engine.h"

#include <algorithm>

namespace gridlume {

Engine::Engine(int rate)
    : rate_(rate > 0 ? rate : 1), synth_(device_, clock_), time_(synth_.timers()) {
    // Undo belongs to whoever edits; the engine only plays, and must not allocate doing so.
    synth_.history().SetRecording(false);
}

void Engine::SetRate(int rate) {
    if (rate <= 0 || rate == rate_) return;
    rate_ = rate;
    // The millisecond under way is cut short rather than stretched: its frames end here.
    frame_ = time_.now_ms() * rate_ / 1000;
}

void Engine::Render(std::int16_t* out, int frames) {
    while (frames > 0) {
        const std::int64_t end_of_ms = time_.now_ms() * rate_ / 1000;
        if (frame_ >= end_of_ms) {
            // A millisecond begins at this frame: time moves on and the due timers run before
            // any of its frames is mixed, as a live voice would be heard.
            clock_.Advance(0.001);
            time_.Advance(1);
            continue;
        }
        const int count = static_cast<int>(std::min<std::int64_t>(frames, end_of_ms - frame_));
        device_.Render(out, count, rate_);
        out += count;
        frames -= count;
        frame_ += count;
    }
}

}  // namespace gridlume
