// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sequencer/step_pattern.h"
#include "synth/synth.h"
#include "tests/support/synth_harness.h"

namespace gridlume::testing {

// A started synth on the offline device and virtual time, with shorthands for the handlers
// the sequencer tests drive.
class SequencerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(harness_.StartUp()); }

    Synth& synth() { return harness_.synth(); }
    StepPattern& pattern() { return synth().pattern(); }
    VoiceState& voice() { return synth().voice(); }
    StepTransport& transport() { return synth().transport(); }
    const StepDisplay& display() { return transport().display(); }
    TimerSet& timers() { return synth().timers(); }

    // Writes a note of harmonic `harmonic` (1..24) into the Tone lane at `step`.
    void SetNote(int step, int harmonic) {
        pattern().SetValue(StepLane::Tone, step, 24 - harmonic);
    }
    void SetRest(int step) { pattern().SetValue(StepLane::Tone, step, kRestTone); }

    // Advances one millisecond at a time and records level after each.
    std::vector<int> EnvelopeTrace(int ms) {
        std::vector<int> levels;
        for (int i = 0; i < ms; ++i) {
            harness_.Advance(1);
            levels.push_back(voice().level);
        }
        return levels;
    }

    // The steps lit red.
    std::vector<int> LitSteps() {
        std::vector<int> lit;
        for (int step = 0; step < kSteps; ++step) {
            if (display().lit(step)) lit.push_back(step);
        }
        return lit;
    }

    SynthHarness harness_;
};

}  // namespace gridlume::testing
