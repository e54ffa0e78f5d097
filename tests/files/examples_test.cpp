// SPDX-License-Identifier: GPL-3.0-or-later
// The example patterns installed with the program: each opens, and played as the render plays it,
// sounds in the range of pitches it is made of. A pattern with slots sounds from each slot too.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "files/offline_render.h"
#include "files/pattern_file.h"

namespace gridlume::testing {
namespace {

constexpr double kBase = 30.625;

struct Example {
    const char* file;
    int lowest;  // harmonics the strongest part of each second may lie on
    int highest;
    int slots;  // how many of the six slots it fills
};

void PrintTo(const Example& e, std::ostream* out) {
    *out << e.file;
}

// Plays `document` for `seconds` and gives, for each whole second, its strongest harmonic; the
// whole output's RMS goes to `rms`.
std::vector<double> StrongestBySecond(const PatternDocument& document, int seconds, double* rms) {
    std::vector<std::int16_t> audio;
    const Status rendered = RenderOffline(document, seconds, [&audio](auto block) {
        audio.insert(audio.end(), block.begin(), block.end());
        return true;
    });
    EXPECT_TRUE(rendered.ok()) << rendered.why();
    *rms = Rms(audio);
    std::vector<double> strongest;
    for (int second = 0; second + 1 <= seconds; ++second) {
        const std::vector<std::int16_t> part(audio.begin() + second * kRenderRate,
                                             audio.begin() + (second + 1) * kRenderRate);
        strongest.push_back(StrongestHarmonic(part, kRenderRate, kBase, 24) / kBase);
    }
    return strongest;
}

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, OpensAndSoundsInItsRange) {
    const Example& e = GetParam();
    const Result<PatternDocument> opened =
        ReadPatternFile(std::string(GRIDLUME_EXAMPLES_DIR) + "/" + e.file);
    ASSERT_TRUE(opened.ok()) << opened.why();
    std::vector<PatternDocument> plays = {*opened};
    int slots = 0;
    for (const std::optional<PresetSlot>& slot : opened->presets) {
        if (!slot) continue;
        ++slots;
        PatternDocument from_slot = *opened;
        from_slot.lanes = slot->lanes;
        from_slot.step_count = slot->step_count;
        plays.push_back(from_slot);
    }
    EXPECT_EQ(slots, e.slots);
    for (std::size_t play = 0; play < plays.size(); ++play) {
        SCOPED_TRACE(play == 0 ? std::string("the pattern") : "slot " + std::to_string(play));
        double rms = 0;
        const std::vector<double> strongest = StrongestBySecond(plays[play], 6, &rms);
        EXPECT_GT(rms, 300.0) << "barely audible";
        for (double harmonic : strongest) {
            EXPECT_GE(harmonic, e.lowest);
            EXPECT_LE(harmonic, e.highest);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Installed, Examples,
                         ::testing::Values(Example{"melody-held-notes.gridlume", 8, 16, 0},
                                           Example{"bass-line-rests.gridlume", 2, 6, 0},
                                           Example{"modulation-sweep.gridlume", 1, 6, 0},
                                           Example{"noise-drums.gridlume", 1, 24, 0},
                                           Example{"six-slots.gridlume", 4, 13, 6}),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace gridlume::testing
