// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as an output's callback runs it: the windows' edits cross as messages and take
// effect at the frame where the next callback starts, exactly as the same edits made on the
// engine at that frame; and the windows' copy of the synth shows what the engine plays.
#include "synth/engine_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scripted_sound_device.h"
#include "sound/render_source.h"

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
    {11,
     [](Synth& s) {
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
    int fell_behind = 0;
    EngineLink link(model, *host, [&fell_behind] { ++fell_behind; });
    // No callback runs (a lost server): edits pile up past the queue.
    for (int round = 0; round < 300; ++round) {
        for (int step = 0; step < kSteps; ++step) {
            model.pattern().SetValue(StepLane::AM1, step, (round * 7 + step) % 101);
        }
    }
    model.pattern().SetValue(StepLane::Tone, 4, 3);
    ASSERT_TRUE(link.behind());
    EXPECT_EQ(fell_behind, 1) << "the owner was not told once that the link fell behind";
    // Posted again while the queue is still full, the document falls behind once more.
    link.PostDocument();
    EXPECT_TRUE(link.behind());
    EXPECT_EQ(fell_behind, 2);
    std::vector<std::int16_t> period(kPeriod);
    host->Render(period.data(), kPeriod, kRate);  // the server is back
    link.PostDocument();
    EXPECT_FALSE(link.behind());
    EXPECT_EQ(fell_behind, 2);
    host->Render(period.data(), kPeriod, kRate);
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            ASSERT_EQ(host->engine().synth().pattern().Value(lane, step),
                      model.pattern().Value(lane, step));
        }
    }
}

// An output that reads its MIDI in its callback, as the JACK output does: each event has its frame
// in the period, and the samples are collected as the chunks come.
class MidiReadingOutput final : public ChunkedOutput {
  public:
    struct Event {
        int frame;
        std::uint8_t bytes[3];
    };

    MidiReadingOutput(std::vector<Event> events, std::vector<std::int16_t>& out)
        : events_(std::move(events)), out_(out) {}

    void BeforeChunk(LoopMixer&, int) override {}
    void TakeChunk(const std::int16_t* samples, int first_frame, int count) override {
        std::copy_n(samples, count, out_.begin() + first_frame);
    }
    int BeforeEngineChunk(FrameSource& engine, int first_frame, int count) override {
        while (next_ < events_.size() && events_[next_].frame <= first_frame) {
            engine.TakeMidi(events_[next_].bytes, 3);
            ++next_;
        }
        if (next_ == events_.size()) return count;
        return std::min(count, events_[next_].frame - first_frame);
    }

  private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
    std::vector<std::int16_t>& out_;
};

// A note-on read in the callback at frame `on_frame` of the third period, and its note-off at
// `off_frame` of the same period. A millisecond is 48 frames and a chunk 32: the notes inside a
// chunk begin in an earlier millisecond than the chunk's next one, and would sound a millisecond
// late if they were taken at the chunk's end.
struct MidiAtFrameCase {
    const char* name;
    int on_frame;
    int off_frame;
};

void PrintTo(const MidiAtFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class MidiAtFrame : public ::testing::TestWithParam<MidiAtFrameCase> {};

TEST_P(MidiAtFrame, ANoteReadInTheCallbackSoundsFromItsOwnFrameAsOnTheEngineThere) {
    const MidiAtFrameCase& c = GetParam();
    constexpr int kPeriodsPlayed = 6;
    constexpr int kNotePeriod = 2;
    // Note 59 at the default base 48 plays tone 12.
    constexpr std::int16_t kTone = 12;

    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    RenderSource source;
    source.SetFrameSource(host.get());
    std::vector<std::int16_t> heard(kPeriodsPlayed * kPeriod);
    for (int period = 0; period < kPeriodsPlayed; ++period) {
        std::vector<std::int16_t> samples(kPeriod);
        std::vector<MidiReadingOutput::Event> events;
        if (period == kNotePeriod) {
            events = {{c.on_frame, {0x90, 59, 100}}, {c.off_frame, {0x80, 59, 0}}};
        }
        MidiReadingOutput output(std::move(events), samples);
        source.RenderInChunks(output, kPeriod, kRate);
        std::copy(samples.begin(), samples.end(), heard.begin() + period * kPeriod);
    }

    Engine engine(kRate);
    ASSERT_TRUE(engine.StartUp().ok());
    std::vector<std::int16_t> expected(kPeriodsPlayed * kPeriod);
    const int on = kNotePeriod * kPeriod + c.on_frame;
    const int off = kNotePeriod * kPeriod + c.off_frame;
    engine.Render(expected.data(), on);
    engine.synth().keyboard().PlayTone(kTone);
    engine.Render(expected.data() + on, off - on);
    engine.synth().keyboard().KeyUp();
    engine.Render(expected.data() + off, static_cast<int>(expected.size()) - off);

    ASSERT_NE(std::count(expected.begin(), expected.end(), 0), std::ssize(expected));
    EXPECT_EQ(heard, expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, MidiAtFrame,
                         ::testing::Values(MidiAtFrameCase{"AtThePeriodsStart", 0, 200},
                                           MidiAtFrameCase{"InsideAChunk", 10, 250},
                                           MidiAtFrameCase{"OnAChunksEdge", 64, 96},
                                           MidiAtFrameCase{"BothInOneChunk", 100, 110},
                                           MidiAtFrameCase{"OnTheLastFrame", 255, 255}),
                         [](const ::testing::TestParamInfo<MidiAtFrameCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EngineHost, MidiLightsTheWindowsBoxWithoutTriggeringTheWindowsCopy) {
    auto host = std::make_unique<EngineHost>(kRate);
    host->SetMidiBase(36);
    ASSERT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    ASSERT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    int model_triggers = 0;
    model.keyboard().tone_played.Connect([&](std::int16_t) { ++model_triggers; });
    std::vector<std::int16_t> period(kPeriod);
    struct Step {
        std::uint8_t bytes[3];
        bool green;
    };
    // Base 36: note 36 plays tone 1; 60 is outside the 24 notes and leaves the box alone.
    for (const Step& step :
         {Step{{0x90, 36, 90}, true}, Step{{0x80, 36, 0}, false}, Step{{0x91, 40, 1}, true},
          Step{{0x90, 60, 100}, true}, Step{{0xB0, 123, 0}, false}}) {
        host->TakeMidi(step.bytes, 3);
        host->Render(period.data(), kPeriod, kRate);
        link.ShowEngine();
        EXPECT_EQ(model.keyboard().box_green(), step.green) << int{step.bytes[1]};
        EXPECT_EQ(host->engine().synth().keyboard().box_green(), step.green);
    }
    EXPECT_EQ(model_triggers, 0) << "the engine alone plays MIDI";
}

}  // namespace
}  // namespace gridlume
