// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pattern_fixture.h"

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
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.erase(at, 1); break;
            case 2: text.insert(at, text.substr(at, 1 + random() % 16)); break;
            case 3:
                if (text[at] >= '0' && text[at] <= '9') text[at] = static_cast<char>('0' + random() % 10);
                else text.insert(at, 1, static_cast<char>('0' + random() % 10));
                break;
            default: text.resize(at); break;
        }
    }
    return text;
}

TEST(PatternFileRandomBytes, EachCopyLoadsWholeOrIsRefusedWithNothingChanged) {
    const std::string good = SerializePatternDocument(BusyDocument());
    SynthHarness harness;
    ASSERT_TRUE(harness.StartUp());
    Synth& synth = harness.synth();
    std::mt19937 random(20261222);
    int loaded = 0;
    for (int copy = 0; copy < 4000; ++copy) {
        const std::string text = Mutated(good, random);
        // Start every copy from the same known state, so that "changed" means this copy did it.
        ApplyDocument(PatternDocument{}, synth);
        const PatternDocument before = CaptureDocument(synth);
        const ParsedPattern parsed = ParsePatternDocument(text);
        if (parsed.document) {
            ++loaded;
            ApplyDocument(*parsed.document, synth);
            ASSERT_EQ(CaptureDocument(synth), *parsed.document) << "copy " << copy;
        } else {
            ASSERT_FALSE(parsed.fault.empty()) << "copy " << copy;
            ASSERT_EQ(parsed.fault.find('\n'), std::string::npos) << parsed.fault;
            ASSERT_EQ(CaptureDocument(synth), before) << "copy " << copy;
        }
    }
    // Some mutations (whitespace, a digit within range) leave a valid file; most must not.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 4000);
}

}  // namespace
}  // namespace gridlume::testing
