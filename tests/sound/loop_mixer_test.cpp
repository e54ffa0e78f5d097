// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/loop_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gridlume {
namespace {

// Publishes tables of known bytes to a LoopMixer, renders PCM from it and compares frames with
// values worked out from the tables. Filled and Ramp make the tables, Render pulls the frames, and
// Pcm turns an expected byte into a 16-bit sample, with 128 as silence. A buffer is heard once it
// has both a table and SetPlaying, in either order. Every mixer here is new, so its play position
// counts from byte 0.
WaveTable Filled(std::uint8_t value) {
    WaveTable table;
    table.fill(value);
    return table;
}

// Bytes that rise by one per index and wrap, distinct over any 256 in a row.
WaveTable Ramp(int offset) {
    WaveTable table;
    for (int i = 0; i < kTablePoints; ++i)
        table[i] = static_cast<std::uint8_t>((i + offset) & 0xFF);
    return table;
}

std::vector<std::int16_t> Render(LoopMixer& mixer, int frames, int rate) {
    std::vector<std::int16_t> out(frames);
    mixer.Render(out.data(), frames, rate);
    return out;
}

std::int16_t Pcm(int byte) {
    return static_cast<std::int16_t>((byte - 128) * 256);
}

TEST(LoopMixer, BuffersAreSilentUntilTheyPlay) {
    LoopMixer mixer;
    mixer.Publish(0, Filled(200));
    for (std::int16_t s : Render(mixer, 100, kTableRate)) ASSERT_EQ(s, 0);
    mixer.SetPlaying(0, true);
    for (std::int16_t s : Render(mixer, 10, kTableRate)) ASSERT_EQ(s, Pcm(200));
}

TEST(LoopMixer, MixesAroundMidScaleAndSaturates) {
    struct Case {
        int a, b, mixed;
    };
    // The mix is a + b - 128, held to 0 to 255: 150 and 100 give 122, 200 and 200 give 272 and so
    // 255, 50 and 50 give -28 and so 0.
    for (const Case c :
         {Case{128, 128, 128}, Case{150, 100, 122}, Case{200, 200, 255}, Case{255, 129, 255},
          Case{50, 50, 0}, Case{0, 128, 0}, Case{255, 0, 127}}) {
        LoopMixer mixer;
        mixer.SetPlaying(0, true);
        mixer.SetPlaying(1, true);
        mixer.Publish(0, Filled(static_cast<std::uint8_t>(c.a)));
        mixer.Publish(1, Filled(static_cast<std::uint8_t>(c.b)));
        const std::vector<std::int16_t> out = Render(mixer, 4, kTableRate);
        EXPECT_EQ(out[3], Pcm(c.mixed)) << c.a << " + " << c.b;
        EXPECT_EQ(mixer.MixedSample(), c.mixed);
    }
}

TEST(LoopMixer, LoopsBytes0To359AndNeverPlaysByte360) {
    LoopMixer mixer;
    mixer.SetPlaying(0, true);
    WaveTable table;
    for (int i = 0; i < kLoopLength; ++i) table[i] = static_cast<std::uint8_t>(10 + i % 200);
    table[360] = 255;  // appears nowhere else
    mixer.Publish(0, table);
    // Ends 17 frames past three loops, so the wrap from byte 359 to byte 0 is crossed three times.
    // A loop one byte too long would bring up the 255.
    const std::vector<std::int16_t> out = Render(mixer, 3 * kLoopLength + 17, kTableRate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], Pcm(table[i % kLoopLength])) << i;
    }
}

TEST(LoopMixer, ANewTableKeepsThePlayPosition) {
    LoopMixer mixer;
    mixer.SetPlaying(0, true);
    mixer.Publish(0, Ramp(0));
    Render(mixer, 100, kTableRate);
    mixer.Publish(0, Ramp(50));
    mixer.Publish(0, Ramp(100));  // only the newest reaches the reader
    const std::vector<std::int16_t> out = Render(mixer, 3, kTableRate);
    // The 100 frames already rendered leave the position at 100, where this ramp holds 200. A
    // restart at byte 0 would give 100, and the replaced Ramp(50) would give 150.
    EXPECT_EQ(out[0], Pcm(Ramp(100)[100]));
    EXPECT_EQ(out[2], Pcm(Ramp(100)[102]));
}

TEST(LoopMixer, RawConversionHoldsEachSampleFourTimesAt44100) {
    LoopMixer mixer;
    mixer.SetConversion(RateConversion::Raw);
    mixer.SetPlaying(0, true);
    mixer.Publish(0, Ramp(0));
    // An odd period length, so the hold must carry across renders.
    std::vector<std::int16_t> out = Render(mixer, 257, 44100);
    // The first 257 frames are 64 full holds and one frame of byte 64, so this render must start
    // with three more frames of byte 64. The 512 frames end at byte 127, before the loop wraps.
    const std::vector<std::int16_t> more = Render(mixer, 255, 44100);
    out.insert(out.end(), more.begin(), more.end());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], Pcm(Ramp(0)[i / 4])) << i;
}

TEST(LoopMixer, RawConversionInterpolatesLinearlyAtOtherRates) {
    for (const int rate : {48000, 22050, 8000}) {
        LoopMixer mixer;
        mixer.SetConversion(RateConversion::Raw);
        mixer.SetPlaying(0, true);
        WaveTable table;
        for (int i = 0; i < kTablePoints; ++i) {
            table[i] = static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(i * 0.3)));
        }
        mixer.Publish(0, table);
        const std::vector<std::int16_t> out = Render(mixer, 2000, rate);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // At 22050, frame 719 lies at position 359.5, halfway between byte 359 and byte 0. The
            // modulo below keeps byte 360 out of the interpolation.
            const double position = static_cast<double>(i) * kTableRate / rate;
            const int whole = static_cast<int>(position);
            const double fraction = position - whole;
            const double a = Pcm(table[whole % kLoopLength]);
            const double b = Pcm(table[(whole + 1) % kLoopLength]);
            ASSERT_NEAR(out[i], a + (b - a) * fraction, 2.0) << rate << " at " << i;
        }
    }
}

}  // namespace
}  // namespace gridlume
