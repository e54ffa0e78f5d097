// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/timer.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"
#include "sound/voice_state.h"

namespace gridlume {
namespace {

TEST(ToneForKey, TwelveLetterKeysPlayTonesOneToTwelve) {
    struct KeyCase {
        int code;
        int tone;
    };
    const KeyCase notes[] = {{90, 1}, {83, 2}, {88, 3}, {68, 4},  {67, 5},  {86, 6},
                             {71, 7}, {66, 8}, {72, 9}, {78, 10}, {74, 11}, {77, 12}};
    for (const KeyCase& k : notes) EXPECT_EQ(ToneForKey(k.code), k.tone) << k.code;
    const int others[] = {'F', 'A', 'Q', 'E', '0', '9', 'z', 'm', ' ', 0, -90, 90 + 65536};
    for (int code : others) {
        EXPECT_EQ(ToneForKey(code), std::nullopt) << code;
    }
}

TEST(ToneForKeyPosition, TheBottomTwoLetterRowsPlayTonesOneToTwelveByPlace) {
    // X keycodes of the US positions Z S X D C V G B H N J M.
    const int positions[] = {52, 39, 53, 40, 54, 55, 42, 56, 43, 57, 44, 58};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(ToneForKeyPosition(positions[k]), k + 1) << positions[k];
    // The F and A places, the key left of Z on ISO keyboards, the comma after M, the row above,
    // and the letter codes themselves.
    const int others[] = {41, 38, 94, 59, 24, 25, 0, 'Z', 'M', -52, 52 + 256};
    for (int code : others) EXPECT_EQ(ToneForKeyPosition(code), std::nullopt) << code;
}

TEST(ToneForNoteKey, APositionDecidesAndLettersOnlyStandInWithoutOne) {
    struct EventCase {
        int key_code;
        int scan_code;
        std::optional<int> tone;
    };
    const EventCase cases[] = {
        {'Z', 52, 1},             // US
        {'W', 52, 1},             // AZERTY: W where US has Z
        {'Z', 25, std::nullopt},  // AZERTY: its Z sits where US has W
        {',', 58, 12},            // AZERTY: comma where US has M
        {'M', 47, std::nullopt},  // AZERTY: its M sits where US has the semicolon
        {';', 52, 1},             // Dvorak: semicolon where US has Z
        {'O', 39, 2},             // Dvorak: O where US has S
        {0x42F, 52, 1},           // Russian: Cyrillic Ya where US has Z
        {'Z', 0, 1},              // no scan code: the letter decides
        {'F', 0, std::nullopt},
    };
    for (const EventCase& c : cases) {
        EXPECT_EQ(ToneForNoteKey(c.key_code, c.scan_code), c.tone)
            << c.key_code << " at " << c.scan_code;
    }
}

// The keyboard box with the envelope it triggers, the pattern at its start-up defaults and the
// keyboard window at its start-up values, in virtual time.
class KeyboardInputTest : public ::testing::Test {
  protected:
    KeyboardInputTest() {
        timers.attack_timer.SetHandler([this] { envelope.AttackTick(); });
        timers.decay_timer.SetHandler([this] { envelope.DecayTick(); });
        pattern.FillStartupDefaults();
        settings.WriteStartupValues();
        keys.box_changed.Connect([this](bool green) { box.push_back(green); });
    }

    TimerSet timers;
    VoiceState voice;
    StepPattern pattern;
    NoteEnvelope envelope{voice, pattern, timers.attack_timer, timers.decay_timer};
    KeyboardSettings settings;
    KeyboardInput keys{settings, envelope};
    VirtualTime time{timers};
    std::vector<bool> box;
};

TEST_F(KeyboardInputTest, AKeyDownTriggersWithTheWindowsCurrentSliders) {
    settings.SetValue(KeySetting::Shape1, 2);
    settings.SetValue(KeySetting::Shape2, 5);
    settings.SetValue(KeySetting::AM1, 70);
    settings.SetValue(KeySetting::AM2, 20);
    settings.SetValue(KeySetting::FM, 99);
    settings.SetValue(KeySetting::Decay, 3);
    settings.SetValue(KeySetting::Attack, 7);
    voice.level = 33;

    keys.KeyDown('H');

    EXPECT_EQ(voice.shape1, 5);
    EXPECT_EQ(voice.shape2, 2);
    EXPECT_EQ(voice.am1_rate, 30);
    EXPECT_EQ(voice.am2_rate, 80);
    EXPECT_EQ(voice.fm_rate, 1);
    EXPECT_EQ(voice.cut1, 1000);
    EXPECT_EQ(voice.cut2, 1000);
    EXPECT_EQ(voice.decay_step, 3);
    EXPECT_EQ(voice.attack_step, 7);
    EXPECT_EQ(voice.tone, 9);
    EXPECT_EQ(voice.amplitude1, 33);
    EXPECT_EQ(voice.amplitude2, 33);
    EXPECT_TRUE(timers.attack_timer.running());
    EXPECT_FALSE(timers.decay_timer.enabled());
    EXPECT_TRUE(keys.box_green());
}

TEST_F(KeyboardInputTest, AnUnknownKeyChangesNothingButItsReleaseStillTurnsTheBoxBlack) {
    keys.KeyDown('Z');
    time.Advance(2);
    const VoiceState before = voice;
    box.clear();

    for (int code : {'F', 'A', '5'}) keys.KeyDown(code);

    EXPECT_TRUE(box.empty());
    EXPECT_TRUE(keys.box_green());
    EXPECT_EQ(voice.tone, before.tone);
    EXPECT_EQ(voice.level, before.level);
    EXPECT_EQ(voice.attack_step, before.attack_step);
    EXPECT_EQ(voice.cut1, before.cut1);
    EXPECT_TRUE(timers.attack_timer.running());

    keys.KeyUp();
    EXPECT_FALSE(keys.box_green());
    EXPECT_EQ(box, std::vector<bool>{false});

    // From black, an unknown key-down leaves the box black.
    keys.KeyDown('A');
    EXPECT_FALSE(keys.box_green());
}

TEST_F(KeyboardInputTest, ASecondKeyRetriggersAndEitherReleaseTurnsTheBoxBlack) {
    keys.KeyDown('Z');
    time.Advance(10);  // the attack is over, the decay runs
    ASSERT_TRUE(timers.decay_timer.enabled());
    keys.KeyDown('M');
    EXPECT_EQ(voice.tone, 12);
    EXPECT_TRUE(timers.attack_timer.running());
    EXPECT_FALSE(timers.decay_timer.enabled());

    keys.KeyUp();  // M is still held
    EXPECT_FALSE(keys.box_green());
    EXPECT_EQ(voice.tone, 12);
    EXPECT_TRUE(timers.attack_timer.running());  // the note goes on
}

TEST_F(KeyboardInputTest, AutoRepeatRetriggersAndKeepsTheBoxGreen) {
    settings.SetValue(KeySetting::Attack, 5);
    settings.SetValue(KeySetting::Decay, 1);
    keys.KeyDown('C');
    std::vector<std::int16_t> retrigger_levels;
    for (int repeat = 0; repeat < 4; ++repeat) {
        time.Advance(30);  // ceiling 90: 18 attack ticks, then the decay
        ASSERT_TRUE(timers.decay_timer.enabled());
        keys.KeyUp(/*auto_repeat=*/true);
        keys.KeyDown('C');
        retrigger_levels.push_back(voice.amplitude1);
        EXPECT_EQ(voice.amplitude2, voice.level);
        EXPECT_TRUE(timers.attack_timer.running());
        EXPECT_FALSE(timers.decay_timer.enabled());
    }
    // Each repeat starts its attack from where the level stood, which is never 0.
    for (std::int16_t level : retrigger_levels) EXPECT_GT(level, 0);
    EXPECT_EQ(box, std::vector<bool>(5, true));

    keys.KeyUp();
    EXPECT_FALSE(keys.box_green());
    const std::int16_t level = voice.level;
    time.Advance(3);
    EXPECT_GT(voice.level, level);  // the release left the attack running
}

TEST_F(KeyboardInputTest, TheAttackRisesToTheKeyboardsVolWhateverThePatternSays) {
    pattern.SetValue(StepLane::VOL, 0, 40);
    pattern.SetValue(StepLane::VOL, 6, 80);
    settings.SetValue(KeySetting::Decay, 0);
    struct Case {
        int vol;
        int step;
        std::int16_t level;  // where 25 a tick first reaches 100 - vol (0: already there)
    };
    for (const Case& c : {Case{10, 0, 100}, Case{10, 6, 100}, Case{60, 0, 50}, Case{100, 6, 0}}) {
        settings.SetValue(KeySetting::Volume, c.vol);
        pattern.set_stepno(static_cast<std::int16_t>(c.step));
        voice.level = 0;
        keys.KeyDown('Z');
        time.Advance(20);
        EXPECT_EQ(voice.level, c.level) << "VOL " << c.vol << " at step " << c.step;
    }
}

TEST_F(KeyboardInputTest, MovingVolDuringTheAttackIsFeltAndAStepNoteStillFollowsItsLane) {
    settings.SetValue(KeySetting::Attack, 1);
    settings.SetValue(KeySetting::Volume, 10);
    keys.KeyDown('Z');
    time.Advance(10);
    ASSERT_EQ(voice.level, 10);
    settings.SetValue(KeySetting::Volume, 95);  // ceiling 5, already passed
    time.Advance(1);
    EXPECT_EQ(voice.level, 10);
    EXPECT_FALSE(timers.attack_timer.enabled());

    // A step's note after the key note rises to its own lane's ceiling again.
    pattern.SetValue(StepLane::VOL, 0, 70);
    pattern.set_stepno(0);
    NoteSource step = StepSource(pattern, 0);
    step.attack = 1;
    step.decay = 0;
    voice.level = 0;
    envelope.TriggerNote(step);
    time.Advance(40);
    EXPECT_EQ(voice.level, 30);
}

}  // namespace
}  // namespace gridlume
