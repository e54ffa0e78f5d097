// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <random>

#include "audio_analysis.h"
#include "invariants.h"
#include "synth_harness.h"

namespace gridlume::testing {
namespace {

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// Ten minutes of playing at the fastest speed, with key notes and board strokes mixed in.
TEST(Soak, TenMinutesAtOneMillisecondStepsStaysInRangeAndDoesNotGrow) {
    SynthHarness harness;
    ASSERT_TRUE(harness.StartUp());
    Synth& synth = harness.synth();
    // The playing synth, as the engine runs it: the undo history, which grows to its own budget
    // on purpose, belongs to the windows' copy and is measured by its own tests.
    synth.history().SetRecording(false);
    for (int step = 0; step < kSteps; ++step) {
        synth.pattern().SetValue(StepLane::Tone, step, step % 3 == 2 ? kRestTone : step % 24);
        synth.pattern().SetValue(StepLane::Osc1, step, step % 8);
        synth.pattern().SetValue(StepLane::Osc2, step, (step * 3) % 8);
        synth.pattern().SetValue(StepLane::AM1, step, 60 + step);
        synth.pattern().SetValue(StepLane::FM, step, 100 - (step % 5) * 20);
    }
    synth.transport().SetSpeed(1);
    synth.transport().Play();

    std::mt19937 random(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int keys[] = {'Z', 'S', 'X', 'D', 'C', 'V', 'G', 'B', 'H', 'N', 'J', 'M'};
    const DrawingBoard::Mode modes[] = {DrawingBoard::Mode::StepUnderPen,
                                        DrawingBoard::Mode::PlayingStep};

    std::size_t heap_after_warm_up = 0;
    std::size_t trace_after_warm_up = 0;
    double loudest = 0.0;
    for (int second = 0; second < 600; ++second) {
        if (second % 7 == 0) synth.keyboard().KeyDown(keys[pick(0, 11)]);
        if (second % 7 == 1) synth.keyboard().KeyUp();
        if (second % 11 == 0) {
            synth.board().ClickSwatch(pick(0, 8));
            synth.board().SetMode(modes[pick(0, 1)]);
            synth.board().Press(kLeftButton, pick(0, 513) * 15.0, pick(0, 329) * 15.0);
            for (int move = 0; move < 40; ++move) {
                synth.board().Move(pick(0, 513) * 15.0, pick(0, 329) * 15.0);
            }
            synth.board().Release(kLeftButton);
        }
        const std::vector<std::int16_t> audio = harness.Render(1000);
        ASSERT_EQ(audio.size(), 11025u);
        for (std::int16_t sample : audio) {
            // One output sample per buffer byte: a mix of two bytes around 128, saturated.
            ASSERT_EQ(sample % 256, 0) << "second " << second;
            ASSERT_LE(sample, 127 * 256);
        }
        loudest = std::max(loudest, Rms(audio));
        ASSERT_TRUE(HoldsInvariants(synth)) << "second " << second;
        if (second == 60) {
            heap_after_warm_up = HeapInUse();
            trace_after_warm_up = synth.board().trace().capacity();
        }
    }
    EXPECT_GT(loudest, 1000.0) << "the soak should have made sound";
    // The board keeps every stroke's segments, which is what it shows; nothing else may grow.
    const std::size_t trace_growth =
        (synth.board().trace().capacity() - trace_after_warm_up) * sizeof(TraceSegment);
    EXPECT_LE(HeapInUse(), heap_after_warm_up + trace_growth + 64 * 1024);
}

}  // namespace
}  // namespace gridlume::testing
