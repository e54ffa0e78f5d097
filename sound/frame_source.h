// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/rest_wake.h"

namespace gridlume {

// How long a source's output must have been exact silence before it rests (see
// FrameSource::TryRest): rests come and go unheard, so this only keeps a note's last quiet frames
// from being cut into many rests.
inline constexpr int kSilenceBeforeRestMs = 50;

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

    // Audio thread, between two Render calls; lock-free, no allocation, no system call. True
    // when the last kSilenceBeforeRestMs were exact silence, every frame from here on certainly is
    // and nothing the source shows or keeps can change until something is posted to it: it has then
    // armed rest_wake(), which fires at the next post, and the output may stop asking for frames
    // until then. The source's clock stands still meanwhile, which nothing can tell from its
    // running on through the same silence. False otherwise, and always for a source that cannot
    // say.
    virtual bool TryRest() { return false; }
    // The wake-up TryRest arms, or null for a source that never rests. Lives as long as the
    // source.
    virtual RestWake* rest_wake() { return nullptr; }
};

}  // namespace gridlume
