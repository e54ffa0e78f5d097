// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as an output's callback runs it: the windows' edits cross as messages and take
// effect at the frame where the next callback starts, exactly as the same edits made on the
// engine at that frame; and the windows' copy of the synth shows what the engine plays.
#include "synth/engine_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "scripted_sound_device.h"

namespace gridlume {
namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;

// An edit made at the start of callback `period`: on the windows' synth, or on the engine itself.
struct Edit {
    int period;
    void (*make)(Synth&);
};

const Edit kEdits[] = {
    {0, [](Synth& s) { s.transport().SetSpeed(4); }},
    {0, [](Synth& s) { s.pattern().SetValue(StepLane::Tone, 1, 10); }},
    {2, [](Synth& s) { s.transport().Play(); }},
    {5, [](Synth& s) { s.keyboard_settings().SetValue(KeySetting::Shape1, 3); }},
    {6, [](Synth& s) { s.keyboard().KeyDown('M'); }},
    {9, [](Synth& s) { s.pattern().SetStepCount(3); }},
    {11, [](Synth& s) {
         s.board().Press(kLeftButton, 100, 100);
         s.board().Release(kLeftButton);
     }},
    {14, [](Synth& s) { s.transport().Stop(); }},
    {16, [](Synth& s) { s.keyboard().KeyDown('Z'); }},
    {18, [](Synth& s) { s.keyboard().AllNotesOff(); }},
};
constexpr int kPeriods = 22;

std::vector<std::int16_t> ThroughMessages() {
    auto host = std::make_unique<EngineHost>(kRate);
    EXPECT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    EXPECT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    std::vector<std::int16_t> out(kPeriods * kPeriod);
    for (int period = 0; period < kPeriods; ++period) {
        for (const Edit& edit : kEdits) {
            if (edit.period == period) edit.make(model);
        }
        host->Render(out.data() + period * kPeriod, kPeriod, kRate);
    }
    EXPECT_FALSE(link.behind());
    return out;
}

std::vector<std::int16_t> OnTheEngine() {
    Engine engine(kRate);
    EXPECT_TRUE(engine.StartUp().ok());
    std::vector<std::int16_t> out(kPeriods * kPeriod);
    for (int period = 0; period < kPeriods; ++period) {
        for (const Edit& edit : kEdits) {
            if (edit.period == period) edit.make(engine.synth());
        }
        engine.Render(out.data() + period * kPeriod, kPeriod);
    }
    return out;
}

TEST(EngineHost, EditsSentAsMessagesSoundExactlyAsTheSameEditsMadeOnTheEngineAtThatFrame) {
    const std::vector<std::int16_t> expected = OnTheEngine();
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0), std::ssize(expected));
    EXPECT_EQ(ThroughMessages(), expected);
}

TEST(EngineHost, TheWindowsCopyShowsThePlayingStepTheMarkersAndTheMeters) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    ASSERT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    model.pattern().SetValue(StepLane::Tone, 0, 12);
    model.pattern().SetValue(StepLane::Tone, 1, kRestTone);
    model.transport().SetSpeed(5);
    model.transport().Play();
    // 12 ms: steps 0 and 1 have been played, step 2 is next.
    std::vector<std::int16_t> twelve_ms(kRate * 12 / 1000);
    host->Render(twelve_ms.data(), static_cast<int>(twelve_ms.size()), kRate);
    ASSERT_TRUE(link.ShowEngine());
    EXPECT_EQ(model.pattern().stepno(), 2);
    EXPECT_TRUE(model.transport().display().lit(2));
    EXPECT_FALSE(model.transport().display().lit(1));
    EXPECT_TRUE(model.transport().display().marker_visible(0));
    EXPECT_FALSE(model.transport().display().marker_visible(1));
    EXPECT_EQ(model.meters().serial(), host->engine().synth().meters().serial());
    EXPECT_EQ(model.meters().dot_count(MeterBox::Scope1),
              host->engine().synth().meters().dot_count(MeterBox::Scope1));
    EXPECT_FALSE(link.ShowEngine()) << "nothing new without a callback";
}

TEST(EngineHost, AFullQueueIsCaughtUpByTheWholeDocument) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    ASSERT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    // No callback runs (a lost server): edits pile up past the queue.
    for (int round = 0; round < 300; ++round) {
        for (int step = 0; step < kSteps; ++step) {
            model.pattern().SetValue(StepLane::AM1, step, (round * 7 + step) % 101);
        }
    }
    model.pattern().SetValue(StepLane::Tone, 4, 3);
    ASSERT_TRUE(link.behind());
    std::vector<std::int16_t> period(kPeriod);
    host->Render(period.data(), kPeriod, kRate);  // the server is back
    link.PostDocument();
    EXPECT_FALSE(link.behind());
    host->Render(period.data(), kPeriod, kRate);
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            ASSERT_EQ(host->engine().synth().pattern().Value(lane, step),
                      model.pattern().Value(lane, step));
        }
    }
}

}  // namespace
}  // namespace gridlume
