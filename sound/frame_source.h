// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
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
    // Audio thread, between two Render calls; lock-free, no allocation, no system call. A MIDI
    // message the output read in its callback, heard from the frame where the next Render starts.
    virtual void TakeMidi(const std::uint8_t* /*bytes*/, std::size_t /*size*/) {}
};

}  // namespace gridlume
