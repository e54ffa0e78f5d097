// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace gridlume {

// Whatever makes an output's sound in its callback: the engine, running the whole synth in frame
// time there.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Audio thread; lock-free, no allocation, no system call. Fills `frames` mono signed 16-bit
    // samples at `device_rate`.
    virtual void Render(std::int16_t* out, int frames, int device_rate) = 0;
};

}  // namespace gridlume
