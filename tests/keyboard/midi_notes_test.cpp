// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/midi_notes.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/timer.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"
#include "sound/voice_state.h"

namespace gridlume {
namespace {

using Kind = MidiNoteAction::Kind;

// Covers the way from raw MIDI bytes to a sounding note. The table cases check the pure mapping
// from one message and a base note to a press, a release, an all-notes-off or nothing. The later
// tests send messages through MidiNoteInput into a real KeyboardInput and NoteEnvelope, then look
// at the voice, the timers and the box colour.
struct MessageCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int base;
    std::optional<MidiNoteAction> action;
};

class MidiMapping : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MidiMapping, ReadsOneMessage) {
    const MessageCase& c = GetParam();
    // The length travels with the pointer because the mapping has to check it before reading; for
    // the Empty case it is 0 and data() may be null.
    EXPECT_EQ(MidiNoteActionFor(c.bytes.data(), c.bytes.size(), c.base), c.action);
}

// The tone is note - base + 1 and must fall in 1 to 24: with base 48, note 71 gives 24, while 47
// and 72 give nothing. The low four bits of the status byte are the channel and do not affect the
// result. A note-on with velocity 0 counts as a release, so note 50 releases tone 3. Controllers
// 120 and 123 map to AllNotesOff with tone 0, but only under a control change status and with all
// three bytes present.
INSTANTIATE_TEST_SUITE_P(
    Messages, MidiMapping,
    ::testing::Values(
        MessageCase{"BaseOnChannel1", {0x90, 48, 100}, 48, MidiNoteAction{Kind::Press, 1}},
        MessageCase{"BasePlus23OnChannel16", {0x9F, 71, 1}, 48, MidiNoteAction{Kind::Press, 24}},
        MessageCase{"MiddleOfTheRange", {0x93, 60, 127}, 48, MidiNoteAction{Kind::Press, 13}},
        MessageCase{"BelowTheRange", {0x90, 47, 100}, 48, std::nullopt},
        MessageCase{"AboveTheRange", {0x90, 72, 100}, 48, std::nullopt},
        MessageCase{"VelocityZeroReleases", {0x90, 50, 0}, 48, MidiNoteAction{Kind::Release, 3}},
        MessageCase{
            "NoteOffOnChannel16Releases", {0x8F, 71, 64}, 48, MidiNoteAction{Kind::Release, 24}},
        MessageCase{"NoteOffOutsideTheRange", {0x80, 72, 64}, 48, std::nullopt},
        MessageCase{"AnotherBase", {0x90, 0, 100}, 0, MidiNoteAction{Kind::Press, 1}},
        MessageCase{"HighestBase", {0x90, 127, 100}, 104, MidiNoteAction{Kind::Press, 24}},
        MessageCase{"ControlChange", {0xB0, 48, 100}, 48, std::nullopt},
        MessageCase{
            "AllNotesOffOnChannel1", {0xB0, 123, 0}, 48, MidiNoteAction{Kind::AllNotesOff, 0}},
        MessageCase{
            "AllNotesOffOnChannel16", {0xBF, 123, 0}, 48, MidiNoteAction{Kind::AllNotesOff, 0}},
        MessageCase{
            "AllSoundOffOnChannel10", {0xB9, 120, 0}, 48, MidiNoteAction{Kind::AllNotesOff, 0}},
        MessageCase{"ResetAllControllersIsNotAllNotesOff", {0xB0, 121, 0}, 48, std::nullopt},
        MessageCase{"AllNotesOffCutShort", {0xB0, 123}, 48, std::nullopt},
        MessageCase{"AllNotesOffAsAProgramChangeIsIgnored", {0xC0, 123, 0}, 48, std::nullopt},
        MessageCase{"PolyPressure", {0xA0, 48, 100}, 48, std::nullopt},
        MessageCase{"TooShort", {0x90, 48}, 48, std::nullopt},
        MessageCase{"DataByteWithTheTopBitSet", {0x90, 0xB0, 100}, 48, std::nullopt},
        MessageCase{"Empty", {}, 48, std::nullopt}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.what); });

// MIDI notes go through the keyboard box: the same trigger, the same green and black.
TEST(MidiNoteInput, PressesTriggerLikeKeysAndReleasesTurnTheBoxBlack) {
    TimerSet timers;
    VoiceState voice;
    StepPattern pattern;
    pattern.FillStartupDefaults();
    // No tick handlers are set and no time passes here, so the checks see only what a press or
    // release does at once.
    NoteEnvelope envelope{voice, pattern, timers.attack_timer, timers.decay_timer};
    KeyboardSettings settings;
    settings.WriteStartupValues();
    KeyboardInput keys{settings, envelope};
    MidiNoteInput midi{keys, 60};

    // Note-on on channel 6: 71 - 60 + 1 = 12, the highest tone the letter keys reach.
    const std::uint8_t on[] = {0x95, 71, 90};
    midi.Receive(on, sizeof on);
    EXPECT_EQ(voice.tone, 12);
    EXPECT_EQ(voice.cut1, 1000);  // the keyboard window's settings
    EXPECT_TRUE(timers.attack_timer.running());
    EXPECT_TRUE(keys.box_green());

    // Note 59 lies one below the base, so it must leave the sounding tone alone.
    const std::uint8_t ignored[] = {0x90, 59, 90};
    midi.Receive(ignored, sizeof ignored);
    EXPECT_EQ(voice.tone, 12);

    const std::uint8_t off[] = {0x85, 71, 0};
    midi.Receive(off, sizeof off);
    EXPECT_FALSE(keys.box_green());
    EXPECT_TRUE(timers.attack_timer.running()) << "a release must leave the note to its envelope";
}

// A held note (Decay 0) would sound for ever; All Notes Off on any channel ends it at once.
TEST(MidiNoteInput, AllNotesOffOnAnyChannelEndsAHeldNote) {
    for (const std::uint8_t status : {std::uint8_t{0xB0}, std::uint8_t{0xB7}, std::uint8_t{0xBF}}) {
        for (const std::uint8_t controller : {std::uint8_t{123}, std::uint8_t{120}}) {
            SCOPED_TRACE(::testing::Message()
                         << "status " << int{status} << " controller " << int{controller});
            // Everything is rebuilt for each status and controller pair, so no level or running
            // timer carries over from the pass before.
            TimerSet timers;
            VoiceState voice;
            StepPattern pattern;
            pattern.FillStartupDefaults();
            NoteEnvelope envelope{voice, pattern, timers.attack_timer, timers.decay_timer};
            KeyboardSettings settings;
            settings.WriteStartupValues();
            settings.SetValue(KeySetting::Decay, 0);
            KeyboardInput keys{settings, envelope};
            MidiNoteInput midi{keys, 60};
            VirtualTime time{timers};
            // Without these handlers the advancing clock would never move the level, and the note
            // could not reach its peak.
            timers.attack_timer.SetHandler([&] { envelope.AttackTick(); });
            timers.decay_timer.SetHandler([&] { envelope.DecayTick(); });

            const std::uint8_t on[] = {0x90, 64, 90};
            midi.Receive(on, sizeof on);
            // Far longer than the attack needs: at 25 a tick the level passes the start-up ceiling
            // of 90 on the fourth tick, and Decay 0 then holds it.
            time.Advance(100);
            // The level has to be above 0 first, or the zero checked after the message would prove
            // nothing.
            ASSERT_GT(voice.level, 0) << "the note holds at its peak";
            const std::uint8_t off[] = {status, controller, 0};
            midi.Receive(off, sizeof off);
            EXPECT_EQ(voice.level, 0);
            EXPECT_FALSE(timers.attack_timer.running());
            EXPECT_FALSE(timers.decay_timer.running());
            EXPECT_FALSE(keys.box_green());
            // More time passes to show that the note stays ended; an attack left running would
            // lift the level again.
            time.Advance(100);
            EXPECT_EQ(voice.level, 0);
        }
    }
}

}  // namespace
}  // namespace gridlume
