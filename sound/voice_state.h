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

// The one voice's parameters. The note trigger and the envelope write them, the generator reads
// them at every point. Fields keep their short historical names because the rest of the program
// and its documentation speak of them that way.
// UI thread only: every reader and writer runs there, one event at a time.
struct VoiceState {
    std::int16_t envlevel = 0;  // 0..124
    std::int16_t amp1 = 0;      // copies of envlevel
    std::int16_t amp2 = 0;
    std::int16_t tone = 0;   // harmonic 1..24 once a note has played
    std::int16_t fmsp = 0;   // 0..100
    std::int16_t amsp = 0;   // 0..100
    std::int16_t amsp2 = 0;  // 0..100
    std::int16_t cut = 0;    // 0..2000, 0 = stage off
    std::int16_t cut2 = 0;
    std::int16_t att = 0;  // 1..25 once a note has played
    std::int16_t dly = 0;  // 0..25
    // The selected member of each group of eight wave-shape options; an index can only ever
    // select exactly one.
    std::int16_t Optos1 = 0;  // 0..7
    std::int16_t Optos2 = 0;
    WaveTable wave1{};
    WaveTable wave2{};
    std::int16_t peak1 = 0;
    std::int16_t peak2 = 0;
};

}  // namespace gridlume
