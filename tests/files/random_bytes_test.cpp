// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "pattern_fixture.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

// A few ways bytes go wrong on disk or in transit: one flipped, one dropped, a run repeated,
// a digit changed, the tail cut.
std::string Mutated(const std::string& good, std::mt19937& random) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = random() % text.size();
        switch (random() % 5) {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.erase(at, 1);
                break;
            case 2:
                text.insert(at, text.substr(at, 1 + random() % 16));
                break;
            case 3:
                if (text[at] >= '0' && text[at] <= '9')
                    text[at] = static_cast<char>('0' + random() % 10);
                else
                    text.insert(at, 1, static_cast<char>('0' + random() % 10));
                break;
            default:
                text.resize(at);
                break;
        }
    }
    return text;
}

TEST(PatternFileRandomBytes, EachCopyLoadsWholeOrIsRefusedWithNothingChanged) {
    const std::string good = SerializePatternDocument(BusyDocument());
    // Where every copy starts from: unlike the good file in every part, so that a load that
    // applied only some of a copy shows.
    PatternDocument start;
    for (StepLane lane : kAllLanes) {
        start.lanes[static_cast<int>(lane)].fill(InfoOf(lane).startup);
    }
    start.step_count = 32;
    start.speed_ms = 600;
    start.keyboard = {7, 7, 1, 1, 1, 1, 1, 1};
    SynthHarness harness;
    ASSERT_TRUE(harness.StartUp());
    Synth& synth = harness.synth();
    ApplyDocument(start, synth);
    synth.pattern().SetValue(StepLane::Tone, 0, 3);
    start = CaptureDocument(synth);
    synth.transport().Play();
    harness.Advance(650);  // a note sounds and the play position has moved on
    const UntouchedState untouched = Untouched(synth);

    TempDir dir;
    const std::string path = dir.path() + "/mutated.gridlume";
    std::mt19937 random(20261222);
    int loaded = 0;
    for (int copy = 0; copy < 4000; ++copy) {
        const std::string text = Mutated(good, random);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ApplyDocument(start, synth);

        const Result<PatternDocument> opened = OpenPatternFile(path, synth);
        if (opened.ok()) {
            ++loaded;
            ASSERT_EQ(CaptureDocument(synth), *opened) << "copy " << copy;
        } else {
            ASSERT_EQ(opened.why().rfind(path + ": ", 0), 0u) << opened.why();
            ASSERT_EQ(opened.why().find('\n'), std::string::npos) << opened.why();
            ASSERT_EQ(CaptureDocument(synth), start) << "copy " << copy << ": " << opened.why();
        }
        ASSERT_EQ(Untouched(synth), untouched) << "copy " << copy;
    }
    // Some mutations (whitespace, a digit within range) leave a valid file; most must not.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 4000);
}

}  // namespace
}  // namespace gridlume::testing
