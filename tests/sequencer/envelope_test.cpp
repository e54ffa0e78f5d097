// SPDX-License-Identifier: GPL-3.0-or-later
// TriggerNote and the attack and decay ticks, run by Timer2 and Timer4 in virtual time.
#include <vector>

#include "sequencer/note_trigger.h"
#include "sequencer_fixture.h"
#include "tests/support/audio_analysis.h"

namespace gridlume::testing {
namespace {

// AM and FM at 100 reach the voice as rates of 0, since TriggerNote stores 100 minus the value;
// what is left to shape the sound is the envelope.
NoteSource Note(int attack, int decay, int tone = 10) {
    NoteSource source;
    source.wave1 = 0;
    source.wave2 = 0;
    source.am1 = 100;
    source.fm = 100;
    source.am2 = 100;
    source.decay = static_cast<std::int16_t>(decay);
    source.attack = static_cast<std::int16_t>(attack);
    source.tone = static_cast<std::int16_t>(tone);
    return source;
}

class EnvelopeTest : public SequencerTest {
  protected:
    // The clock is stopped at step 0, so the ceiling comes from VOL at step 0.
    void SetCeiling(int ceiling) {
        // VOL runs against the ceiling: a ceiling of 90 is stored as 10. The attack reads the lane
        // at each tick, so this also acts on a note that is already rising.
        pattern().SetValue(StepLane::VOL, pattern().stepno(), 100 - ceiling);
    }
    void Trigger(const NoteSource& source) { synth().envelope().TriggerNote(source); }
    bool Attacking() { return timers().attack_timer.running(); }
    bool Decaying() { return timers().decay_timer.running(); }
};

TEST_F(EnvelopeTest, NothingTicksBeforeTheFirstNote) {
    // The attack timer is enabled from the start, but its interval of 0 gives no ticks;
    // TriggerNote sets the interval to 1. Being enabled is therefore no sign that a note is
    // rising.
    EXPECT_TRUE(timers().attack_timer.enabled());
    EXPECT_EQ(timers().attack_timer.interval(), 0);
    EXPECT_FALSE(timers().decay_timer.enabled());
    harness_.Advance(200);
    EXPECT_EQ(voice().level, 0);
    EXPECT_EQ(voice().attack_step, 0);
    EXPECT_EQ(voice().decay_step, 0);
    EXPECT_EQ(voice().tone, 0);
}

struct EnvelopeCase {
    const char* name;
    int attack, decay, ceiling;
    std::vector<int> levels;  // level after each 1 ms tick from the trigger on
};

// An attack tick below the ceiling adds the whole attack step without clipping, and the tick that
// reaches or passes the ceiling hands over to the decay. With attack 25 and ceiling 90, 75 is
// still below, so the level goes to 100 and falls from there. The decay does clip: 15 less 25
// gives 0.
TEST_F(EnvelopeTest, AttackThenDecayTickByTick) {
    const std::vector<EnvelopeCase> cases = {
        {"att 25 to ceiling 90 peaks at 100",
         25,
         10,
         90,
         {25, 50, 75, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 0}},
        {"the level never goes below 0",
         10,
         25,
         90,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 65, 40, 15, 0, 0}},
        {"a small envelope", 1, 1, 3, {1, 2, 3, 2, 1, 0, 0}},
        {"ceiling 100", 25, 25, 100, {25, 50, 75, 100, 75, 50, 25, 0, 0}},
        {"overshoot of att - 1", 25, 0, 1, {25, 25, 25, 25}},
        {"overshoot by 1 with att 7",
         7,
         25,
         90,
         {7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 66, 41, 16, 0}},
        {"ceiling 0 is silent", 25, 10, 0, {0, 0, 0, 0}},
        {"dly 0 holds at the peak", 25, 0, 90, {25, 50, 75, 100, 100, 100, 100, 100}},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new synth for each case, because a trigger starts from the level the voice already has
        // and a held peak would leak into the next case.
        SynthHarness fresh;
        ASSERT_TRUE(fresh.StartUp());
        fresh.synth().pattern().SetValue(StepLane::VOL, 0, 100 - c.ceiling);
        fresh.synth().envelope().TriggerNote(Note(c.attack, c.decay));
        std::vector<int> levels;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            // One millisecond is one tick of whichever timer is running, so the levels list also
            // sets how long the case lasts.
            fresh.Advance(1);
            levels.push_back(fresh.synth().voice().level);
        }
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(EnvelopeTest, TimersHandOverInTheTickThatReachesTheCeiling) {
    SetCeiling(90);
    Trigger(Note(25, 10));
    EXPECT_TRUE(Attacking());
    EXPECT_FALSE(Decaying());
    harness_.Advance(3);
    EXPECT_EQ(voice().level, 75);
    EXPECT_TRUE(Attacking());
    EXPECT_FALSE(Decaying());
    // The fourth tick takes 75 to 100, past the ceiling of 90. It only switches the timers; the
    // first decay step comes a millisecond later.
    harness_.Advance(1);
    EXPECT_EQ(voice().level, 100);
    EXPECT_FALSE(timers().attack_timer.enabled());
    EXPECT_TRUE(timers().decay_timer.enabled());
    EXPECT_EQ(timers().decay_timer.interval(), 1);
    // Ten steps of 10 bring 100 to 0, and the tenth also stops the timer, with no extra tick
    // needed.
    harness_.Advance(10);
    EXPECT_EQ(voice().level, 0);
    EXPECT_FALSE(timers().decay_timer.enabled()) << "the decay stops at 0: Idle";
    EXPECT_FALSE(Attacking());
    harness_.Advance(50);
    EXPECT_EQ(voice().level, 0);
}

TEST_F(EnvelopeTest, CeilingZeroStopsTheAttackAndTheDecayAtOnce) {
    SetCeiling(0);
    Trigger(Note(25, 10));
    // The attack tick finds 0 already at the ceiling, adds nothing and hands over. The decay then
    // takes a tick of its own to find the level at 0 and stop.
    harness_.Advance(1);
    EXPECT_EQ(voice().level, 0);
    EXPECT_FALSE(timers().attack_timer.enabled());
    EXPECT_TRUE(timers().decay_timer.enabled());
    harness_.Advance(1);
    EXPECT_EQ(voice().level, 0);
    EXPECT_FALSE(timers().decay_timer.enabled());
    // The note is silent.
    const std::vector<std::int16_t> audio = harness_.Render(100);
    EXPECT_LT(Rms(audio), 0.5);
}

TEST_F(EnvelopeTest, RetriggerDuringADecayRisesFromTheCurrentLevel) {
    SetCeiling(90);
    Trigger(Note(25, 10));
    harness_.Advance(10);  // 25 50 75 100 90 80 70 60 50 40
    ASSERT_EQ(voice().level, 40);
    ASSERT_TRUE(Decaying());
    Trigger(Note(25, 10));
    EXPECT_EQ(voice().level, 40) << "a trigger does not drop the level";
    EXPECT_EQ(voice().amplitude1, 40);
    EXPECT_EQ(voice().amplitude2, 40);
    EXPECT_TRUE(Attacking());
    EXPECT_FALSE(timers().decay_timer.enabled()) << "the decay in progress stops";
    // The attack goes on from 40: 65, then 90, which meets the ceiling exactly and counts as
    // reached, so the next tick already falls.
    EXPECT_EQ(EnvelopeTrace(5), (std::vector<int>{65, 90, 80, 70, 60}));
}

TEST_F(EnvelopeTest, RetriggerAtOrAboveTheNewCeilingGoesStraightToTheDecay) {
    SetCeiling(90);
    // Decay 0 parks the level at 100, which leaves it above the lower ceiling set next.
    Trigger(Note(25, 0));
    harness_.Advance(20);
    ASSERT_EQ(voice().level, 100);
    SetCeiling(50);
    Trigger(Note(25, 10));
    harness_.Advance(1);
    EXPECT_EQ(voice().level, 100) << "the first attack tick adds nothing";
    EXPECT_FALSE(timers().attack_timer.enabled());
    EXPECT_TRUE(timers().decay_timer.enabled());
    // The fall begins one tick after the trigger, as the first tick went to the attack that only
    // handed over.
    EXPECT_EQ(EnvelopeTrace(3), (std::vector<int>{90, 80, 70}));
}

TEST_F(EnvelopeTest, DecayZeroHoldsThePeakUntilTheNextTrigger) {
    SetCeiling(90);
    Trigger(Note(25, 0));
    harness_.Advance(4);
    ASSERT_EQ(voice().level, 100);
    harness_.Advance(2000);
    EXPECT_EQ(voice().level, 100);
    // The decay timer stops when the level reaches 0, which a step of 0 never brings about.
    EXPECT_TRUE(timers().decay_timer.enabled()) << "Timer4 keeps ticking without change";
    Trigger(Note(25, 25));
    // The leading 100 is the attack tick that finds the level above 90 and adds nothing; the new
    // decay of 25 starts on the tick after it.
    EXPECT_EQ(EnvelopeTrace(3), (std::vector<int>{100, 75, 50}));
}

TEST_F(EnvelopeTest, TheHighestLevelIsTheCeilingPlusAttMinusOne) {
    SetCeiling(99);
    // Steps of 1 stop exactly at 99, one below the next ceiling. That is the worst case for
    // overshoot: 99 is still under 100, so a full 25 is added and the level peaks at 124.
    Trigger(Note(1, 0));
    harness_.Advance(150);
    ASSERT_EQ(voice().level, 99);
    SetCeiling(100);
    Trigger(Note(25, 0));
    harness_.Advance(50);
    EXPECT_EQ(voice().level, 124);
}

TEST_F(EnvelopeTest, TheCeilingIsReadAfreshAtEveryAttackTick) {
    SetCeiling(90);
    Trigger(Note(10, 10));
    EXPECT_EQ(EnvelopeTrace(3), (std::vector<int>{10, 20, 30}));
    SetCeiling(20);  // an edit of the VOL lane mid-attack
    // With the ceiling now at 20, the next attack tick finds 30 above it, adds nothing and hands
    // over, so 30 shows once more before the fall.
    EXPECT_EQ(EnvelopeTrace(4), (std::vector<int>{30, 20, 10, 0}));
}

TEST_F(EnvelopeTest, TriggerNoteCopiesTheSourceIntoTheVoice) {
    NoteSource source;
    source.wave1 = 0;
    source.wave2 = 7;
    source.am1 = 100;
    source.fm = 40;
    source.am2 = 0;
    source.cut1 = 0;
    source.cut2 = 2000;
    source.decay = 0;
    source.attack = 1;
    source.tone = 24;
    voice().level = 57;  // as a press on the board would leave it
    Trigger(source);
    // The oscillators cross over: the source's second wave becomes the voice's first shape, and
    // its first wave the second. AM1 and AM2 do not cross.
    EXPECT_EQ(voice().shape1, 7);
    EXPECT_EQ(voice().shape2, 0);
    EXPECT_EQ(voice().am1_rate, 0);
    EXPECT_EQ(voice().fm_rate, 60);
    EXPECT_EQ(voice().am2_rate, 100);
    EXPECT_EQ(voice().cut1, 0);
    EXPECT_EQ(voice().cut2, 2000);
    // Both amplitudes take the level the voice has at the trigger, here 57, and the level itself
    // is left as it was, so a new note does not jump.
    EXPECT_EQ(voice().amplitude1, 57);
    EXPECT_EQ(voice().amplitude2, 57);
    EXPECT_EQ(voice().decay_step, 0);
    EXPECT_EQ(voice().attack_step, 1);
    EXPECT_EQ(voice().tone, 24);
    EXPECT_EQ(voice().level, 57);
    EXPECT_EQ(timers().attack_timer.interval(), 1);
    EXPECT_TRUE(timers().attack_timer.enabled());
    EXPECT_FALSE(timers().decay_timer.enabled());
}

TEST_F(EnvelopeTest, StepSourceReadsTheStepAndTheMainWindowCutHolders) {
    // The lanes set here get values that differ from one another, so a lane read into the wrong
    // field shows.
    const int s = 9;
    pattern().SetValue(StepLane::Tone, s, 23);
    pattern().SetValue(StepLane::Osc1, s, 2);
    pattern().SetValue(StepLane::Osc2, s, 5);
    pattern().SetValue(StepLane::AM1, s, 11);
    pattern().SetValue(StepLane::AM2, s, 22);
    pattern().SetValue(StepLane::FM, s, 33);
    pattern().SetValue(StepLane::Decay, s, 4);
    pattern().SetValue(StepLane::Attack, s, 6);
    const NoteSource source = StepSource(pattern(), s);
    EXPECT_EQ(source.tone, 1) << "Tone 23 is harmonic 1";
    EXPECT_EQ(source.wave1, 2);
    EXPECT_EQ(source.wave2, 5);
    EXPECT_EQ(source.am1, 11);
    EXPECT_EQ(source.am2, 22);
    EXPECT_EQ(source.fm, 33);
    EXPECT_EQ(source.decay, 4);
    EXPECT_EQ(source.attack, 6);
    EXPECT_EQ(source.cut1, 0);
    EXPECT_EQ(source.cut2, 0);
    Trigger(source);
    // The source keeps the lanes' order; the crossing of the two waves happens only in
    // TriggerNote, as does turning 11, 22 and 33 into 89, 78 and 67.
    EXPECT_EQ(voice().shape1, 5);
    EXPECT_EQ(voice().shape2, 2);
    EXPECT_EQ(voice().am1_rate, 89);
    EXPECT_EQ(voice().am2_rate, 78);
    EXPECT_EQ(voice().fm_rate, 67);
    EXPECT_EQ(voice().tone, 1);
}

TEST_F(EnvelopeTest, AKeyboardNoteTakesTheCeilingOfTheKeyboardsVolNotTheSteps) {
    synth().keyboard_settings().SetValue(KeySetting::Attack, 25);
    synth().keyboard_settings().SetValue(KeySetting::Decay, 10);
    synth().keyboard_settings().SetValue(KeySetting::Volume, 60);  // ceiling 40
    // Before the first "play" the transport stands at step 0, whose VOL would stop it at 100.
    pattern().SetValue(StepLane::VOL, 0, 0);
    synth().keyboard().KeyDown('Z');
    EXPECT_EQ(voice().tone, 1);
    // The keyboard's ceiling of 40 ends the attack at 50. With the step's ceiling of 100 the third
    // level would be 75.
    EXPECT_EQ(EnvelopeTrace(7), (std::vector<int>{25, 50, 40, 30, 20, 10, 0}));
}

// All notes off, wherever the envelope stands: the level is 0 at once, neither timer runs on,
// and what follows is silence until the next note.
TEST_F(EnvelopeTest, AllNotesOffSilencesTheVoiceFromEveryState) {
    struct Case {
        const char* state;
        int attack, decay, ms_after_trigger;
    };
    // The cases share one synth, so the idle case has to come first, and each later one relies on
    // AllNotesOff having brought the level back to 0. A time of -1 means no trigger. The levels
    // reached are 5 when rising, 84 when falling (four ticks up to 100, sixteen down) and 100 when
    // held.
    const Case cases[] = {
        {"idle before any note", 0, 0, -1},
        {"rising", 1, 10, 5},
        {"falling", 25, 1, 20},
        {"held at its peak with Decay 0", 25, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetCeiling(90);
        if (c.ms_after_trigger >= 0) {
            Trigger(Note(c.attack, c.decay));
            harness_.Advance(c.ms_after_trigger);
            ASSERT_GT(voice().level, 0);
        }
        synth().envelope().AllNotesOff();
        EXPECT_EQ(voice().level, 0);
        EXPECT_FALSE(Attacking());
        EXPECT_FALSE(Decaying());
        harness_.Advance(5);  // one pass carries the new level into both tables
        const std::vector<std::int16_t> after = harness_.Render(300);
        // Checked again after the rendering, so that a timer still running would show as a level
        // that moved.
        EXPECT_EQ(voice().level, 0);
        EXPECT_LT(Rms(after), 1.0);
    }
}

TEST_F(EnvelopeTest, TheNextNoteAfterAllNotesOffRisesFromZero) {
    SetCeiling(90);
    Trigger(Note(25, 0));
    harness_.Advance(50);
    synth().envelope().AllNotesOff();
    Trigger(Note(25, 0));
    // The held level of 100 is gone without any time passing between the two calls; had it stayed,
    // the first tick would show 100 instead of 25.
    EXPECT_EQ(EnvelopeTrace(4), (std::vector<int>{25, 50, 75, 100}));
}

}  // namespace
}  // namespace gridlume::testing
