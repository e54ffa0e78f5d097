// SPDX-License-Identifier: GPL-3.0-or-later
// An output resting on a sound server's requests: which of the server's underflow reports are
// the drains of its own rests, and when it writes again.
#include "sound/output_rest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "sound/render_source.h"

namespace gridlume {
namespace {

// A source whose rest the test decides.
class RestingSource final : public FrameSource {
  public:
    void Render(std::int16_t* out, int frames, int) override {
        for (int i = 0; i < frames; ++i) out[i] = 0;
    }
    bool TryRest() override { return at_rest; }
    RestWake* rest_wake() override { return &wake; }
    bool at_rest = false;
    RestWake wake;
};

// One step of a stream's life, in bytes of the stream. The source's silence before a rest fills
// 64 of them.
struct Step {
    enum Kind { Write, Rest, Wake, Underflow } kind;
    std::int64_t amount = 0;  // bytes written, or the underflow's position (-1: not said)
    bool counts = false;      // for an underflow: whether it counts as the stream running dry
};

struct UnderflowCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const UnderflowCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputRestUnderflows : public ::testing::TestWithParam<UnderflowCase> {};

TEST_P(OutputRestUnderflows, OnlyTheDrainOfARestIsNotCounted) {
    RestingSource engine;
    RenderSource source;
    source.SetFrameSource(&engine);
    OutputRest rest(&source, 64);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(index++);
        switch (step.kind) {
            case Step::Write:
                engine.at_rest = false;
                ASSERT_TRUE(rest.Answer());
                rest.Wrote(static_cast<std::size_t>(step.amount));
                break;
            case Step::Rest:
                engine.at_rest = true;
                ASSERT_FALSE(rest.Answer());
                ASSERT_TRUE(rest.resting());
                ASSERT_FALSE(rest.Answer()) << "a request while resting is left alone";
                break;
            case Step::Wake:
                engine.wake.Posted();
                ASSERT_TRUE(rest.Woken());
                ASSERT_FALSE(rest.Woken()) << "one rest ends once";
                break;
            case Step::Underflow:
                EXPECT_EQ(rest.CountsAsUnderflow(step.amount), step.counts);
                break;
        }
    }
}

const UnderflowCase kUnderflowCases[] = {
    {"a late server, never resting",
     {{Step::Write, 256},
      {Step::Underflow, 256, true},
      {Step::Write, 128},
      {Step::Underflow, -1, true}}},
    {"the drain of a rest, where writing stopped",
     {{Step::Write, 256}, {Step::Rest}, {Step::Underflow, 256, false}}},
    {"the drain of a rest, reported without a position",
     {{Step::Write, 256}, {Step::Rest}, {Step::Underflow, -1, false}}},
    {"the drain's report arriving after the wake-up",
     {{Step::Write, 256},
      {Step::Rest},
      {Step::Wake},
      {Step::Write, 128},
      {Step::Underflow, 256, false}}},
    {"a late server before the rest's silence began",
     {{Step::Write, 256}, {Step::Rest}, {Step::Underflow, 128, true}}},
    {"the drain of a rest, leaving part of a quantum unplayed",
     {{Step::Write, 256}, {Step::Rest}, {Step::Underflow, 200, false}}},
    {"a late server after the rest",
     {{Step::Write, 256},
      {Step::Rest},
      {Step::Underflow, 256, false},
      {Step::Wake},
      {Step::Write, 128},
      {Step::Underflow, 384, true},
      {Step::Underflow, -1, true}}},
    {"a second rest's drain",
     {{Step::Write, 256},
      {Step::Rest},
      {Step::Wake},
      {Step::Write, 64},
      {Step::Rest},
      {Step::Underflow, 320, false},
      {Step::Underflow, 200, true}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputRestUnderflows, ::testing::ValuesIn(kUnderflowCases));

TEST(OutputRest, AWakeUpWithoutARestWritesNothingAndASourcelessOutputNeverRests) {
    RestingSource engine;
    RenderSource source;
    source.SetFrameSource(&engine);
    OutputRest rest(&source, 64);
    engine.wake.Posted();  // nothing armed: no wake-up is written
    EXPECT_FALSE(rest.Woken());
    EXPECT_TRUE(rest.Answer());
    EXPECT_EQ(rest.rests(), 0u);
    engine.at_rest = true;
    EXPECT_FALSE(rest.Answer());
    EXPECT_EQ(rest.rests(), 1u);

    OutputRest probe(nullptr, 64);
    EXPECT_TRUE(probe.Answer());
    EXPECT_FALSE(probe.Woken());
    EXPECT_TRUE(probe.CountsAsUnderflow(0));
}

}  // namespace
}  // namespace gridlume
