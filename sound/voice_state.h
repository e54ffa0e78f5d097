// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace gridlume {

inline constexpr int kTablePoints = 361;  // angle 0..360 degrees; point 360 is never played
inline constexpr int kLoopLength = 360;   // bytes each buffer loops
inline constexpr int kTableRate = 11025;  // samples per second of both buffers
inline constexpr int kShapeCount = 8;

using WaveTable = std::array<std::uint8_t, kTablePoints>;

// The one voice's parameters. The note envelope writes them when a note starts and while it
// rises and falls; the generator reads them at every point and copies the level into the two
// amplitudes as it goes.
// UI thread only: every reader and writer runs there, one event at a time.
struct VoiceState {
    std::int16_t level = 0;       // envelope level, 0..124
    std::int16_t amplitude1 = 0;  // oscillator 1's amplitude: the level, copied point by point
    std::int16_t amplitude2 = 0;
    std::int16_t tone = 0;         // harmonic 1..24 once a note has played
    std::int16_t fm_rate = 0;      // frequency modulator's speed, 0..100
    std::int16_t am1_rate = 0;     // first amplitude modulator's speed, 0..100
    std::int16_t am2_rate = 0;     // second amplitude modulator's speed, 0..100
    std::int16_t cut1 = 0;         // oscillator 1's cut stage, 0..2000, 0 = off
    std::int16_t cut2 = 0;         // oscillator 2's
    std::int16_t attack_step = 0;  // level gained each attack millisecond, 1..25 once played
    std::int16_t decay_step = 0;   // level lost each decay millisecond, 0..25
    // The selected member of each group of eight wave shapes; an index can only ever select
    // exactly one.
    std::int16_t shape1 = 0;  // 0..7
    std::int16_t shape2 = 0;
    WaveTable wave1{};
    WaveTable wave2{};
    std::int16_t peak1 = 0;
    std::int16_t peak2 = 0;
};

}  // namespace gridlume
