// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' edits as messages between two copies of the synth, the way the plugin's window and
// its instrument stay in step: every edit crosses as one 64-bit word and back, and any stream of
// edits leaves both copies holding the same document.
#include "synth/document_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "synth/engine.h"

namespace gridlume {
namespace {

// A synth that keeps every message its edits make, as the window's side does before sending.
struct Side {
    // The messages are connected only after StartUp, so whatever start-up sets never lands in
    // `sent`. The callback keeps `this`, so a Side must stay where it was built.
    Side() {
        EXPECT_TRUE(engine.StartUp().ok());
        const auto keep = [this](const EngineMessage& m) {
            if (!applying) sent.push_back(PackMessage(m));
        };
        ConnectModelMessages(engine.synth(), keep);
        ConnectPresetMessages(engine.synth(), keep);
    }
    Synth& synth() { return engine.synth(); }
    // Takes the other side's words as they arrive over a pipe or an atom port; what the remote
    // side says is not echoed back.
    void Receive(const std::vector<std::uint64_t>& words) {
        // Every word is checked before the first is applied, so a batch with one bad word changes
        // nothing. ASSERT leaves only this method; the calling test goes on to its comparisons.
        for (std::uint64_t word : words) {
            ASSERT_TRUE(UnpackMessage(word).has_value()) << std::hex << word;
        }
        // ApplyMessages edits the synth through the same model that `keep` listens to. The flag
        // must cover the whole call, or each received word would be queued in `sent` and go back
        // to its sender.
        applying = true;
        ApplyMessages(synth(), words.data(), words.size());
        applying = false;
    }
    // The exchange leaves `sent` empty, so no word is handed over twice and the next batch starts
    // with the next edit.
    std::vector<std::uint64_t> TakeSent() { return std::exchange(sent, {}); }

    Engine engine{44100};
    std::vector<std::uint64_t> sent;
    bool applying = false;
};

// The document as both sides must agree on it.
std::string Describe(Synth& s) {
    // Plain text lets a failed comparison print both documents. Held keys, the pen and the undo
    // history are not in it, so two equal texts say nothing about those.
    std::string text = "steps " + std::to_string(s.pattern().step_count()) + " speed " +
                       std::to_string(s.transport().speed()) + " playing " +
                       std::to_string(s.transport().lamp_on()) + "\n";
    for (StepLane lane : kAllLanes) {
        // All kSteps values are listed, even those past the current step count, so a difference in
        // steps that are not playing still shows.
        for (int step = 0; step < kSteps; ++step) {
            text += std::to_string(s.pattern().Value(lane, step)) + " ";
        }
        text += "\n";
    }
    for (int setting = 0; setting < kKeySettingCount; ++setting) {
        text += std::to_string(s.keyboard_settings().Value(static_cast<KeySetting>(setting))) + " ";
    }
    const PresetSlotSet slots = s.presets().Contents();
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        text += "\nslot " + std::to_string(slot) + ":";
        // A slot never stored is told apart from one stored with all zeros.
        if (!slots[slot]) {
            text += " never stored";
            continue;
        }
        text += " steps " + std::to_string(slots[slot]->step_count);
        for (const auto& lane : slots[slot]->lanes) {
            for (std::int16_t value : lane) text += " " + std::to_string(value);
        }
    }
    return text;
}

// The whole document as the instrument sends it to a window that opens.
std::vector<std::uint64_t> WholeDocument(Synth& s) {
    std::vector<std::uint64_t> document;
    const auto add = [&](const EngineMessage& m) { document.push_back(PackMessage(m)); };
    ForEachDocumentMessage(s, add);
    ForEachPresetMessage(s, add);
    // Only a running transport adds a word. A stopped one sends nothing, so this list brings a
    // receiver level only if it is not playing already, as a fresh Side is not.
    if (s.transport().lamp_on()) document.push_back(PackMessage({EngineMessage::Kind::Play}));
    return document;
}

struct NamedEdit {
    const char* name;
    void (*make)(Synth&);
};

// Each edit runs on a freshly started synth and must leave a Describe text that differs from the
// start-up one, or the test below stops at its ASSERT_NE. The lambdas capture nothing, which lets
// them convert to plain function pointers.
const NamedEdit kEdits[] = {
    {"a tone step", [](Synth& s) { s.pattern().SetValue(StepLane::Tone, 3, 17); }},
    {"a volume step", [](Synth& s) { s.pattern().SetValue(StepLane::VOL, 31, 4); }},
    {"an attack step", [](Synth& s) { s.pattern().SetValue(StepLane::Attack, 0, 9); }},
    {"the step count", [](Synth& s) { s.pattern().SetStepCount(5); }},
    {"the speed", [](Synth& s) { s.transport().SetSpeed(640); }},
    {"play", [](Synth& s) { s.transport().Play(); }},
    {"a wave shape", [](Synth& s) { s.keyboard_settings().SetValue(KeySetting::Shape2, 6); }},
    {"a keyboard slider", [](Synth& s) { s.keyboard_settings().SetValue(KeySetting::FM, 37); }},
    {"reset",
     [](Synth& s) {
         s.pattern().SetValue(StepLane::Osc1, 2, 5);
         s.Reset();
     }},
    {"a preset loaded",
     [](Synth& s) {
         // Step 7 is 3 when slot 2 is stored and 90 afterwards, so the load has a real change to
         // make: it must bring the 3 back on both sides.
         s.pattern().SetValue(StepLane::AM1, 7, 3);
         s.StorePreset(2);
         s.pattern().SetValue(StepLane::AM1, 7, 90);
         s.LoadPreset(2);
     }},
    {"a preset stored",
     [](Synth& s) {
         s.pattern().SetValue(StepLane::FM, 12, 44);
         s.pattern().SetStepCount(9);
         s.StorePreset(4);
     }},
    {"a preset stored again over itself",
     [](Synth& s) {
         // The second store differs from the first in tone step 30, so a receiver that kept the
         // slot's first contents would be found out.
         s.StorePreset(0);
         s.pattern().SetValue(StepLane::Tone, 30, 2);
         s.StorePreset(0);
     }},
    {"a preset store undone",
     [](Synth& s) {
         // Recording has to be on before the stores for Undo to have them to take back. Storing
         // twice, with a Decay step changed between, gives the slot earlier contents to return to.
         s.history().SetRecording(true);
         s.StorePreset(1);
         s.pattern().SetValue(StepLane::Decay, 1, 7);
         s.StorePreset(1);
         s.history().Undo();
     }},
    {"every slot replaced, as an opened file does",
     [](Synth& s) {
         // Slots 3 and 5 are filled and the others left empty, so the set carries both stored and
         // never stored slots.
         PresetSlotSet slots;
         slots[3].emplace();
         slots[3]->lanes[static_cast<int>(StepLane::Osc2)][5] = 6;
         slots[3]->step_count = 17;
         slots[5].emplace();
         slots[5]->step_count = 1;
         s.presets().Replace(slots);
     }},
    {"a stroke on the board",
     [](Synth& s) {
         s.board().ClickSwatch(0);
         s.board().Press(kLeftButton, 400, 900);
         s.board().Move(2400, 1500);
         s.board().Move(5200, 300);
         s.board().Release(kLeftButton);
     }},
};

TEST(DocumentMessages, EveryEditCrossesAsMessagesAndBack) {
    for (const NamedEdit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        // A new pair for each edit keeps one edit's leftovers from hiding another's missing
        // message.
        Side window;
        Side instrument;
        const std::string before = Describe(window.synth());
        edit.make(window.synth());
        ASSERT_NE(Describe(window.synth()), before) << "the edit changed nothing";
        instrument.Receive(window.TakeSent());
        EXPECT_EQ(Describe(instrument.synth()), Describe(window.synth()));
        EXPECT_TRUE(instrument.TakeSent().empty()) << "a received edit was echoed";

        // And back: the same edit made on the instrument's side (a restore, a preset, host
        // automation) reaches a fresh window, here as the whole document it asks for on opening.
        Side reopened;
        // The document is taken from the instrument, which knows the edit only from messages, yet
        // it is compared with the window where the edit was made. A loss on either crossing shows.
        reopened.Receive(WholeDocument(instrument.synth()));
        EXPECT_EQ(Describe(reopened.synth()), Describe(window.synth()));
    }
}

TEST(DocumentMessages, GesturesCrossAsTheirOwnMessages) {
    using Kind = EngineMessage::Kind;
    // Describe does not show most of these gestures, so the test looks for the message kind
    // itself.
    const struct {
        const char* name;
        void (*make)(Synth&);
        Kind kind;
    } gestures[] = {
        {"a key", [](Synth& s) { s.keyboard().PlayTone(7); }, Kind::PlayTone},
        {"all notes off", [](Synth& s) { s.keyboard().AllNotesOff(); }, Kind::AllNotesOff},
        {"the pen down", [](Synth& s) { s.board().Press(kLeftButton, 100, 100); }, Kind::PenPress},
        {"the pen up",
         [](Synth& s) {
             s.board().Press(kLeftButton, 100, 100);
             s.board().Release(kLeftButton);
         },
         Kind::PenRelease},
        {"stop",
         [](Synth& s) {
             // Play comes first so that Stop has a running transport to stop. Its own words are in
             // the batch too, which is why the check below searches for the kind and does not
             // compare the whole list.
             s.transport().Play();
             s.transport().Stop();
         },
         Kind::Stop},
    };
    for (const auto& gesture : gestures) {
        SCOPED_TRACE(gesture.name);
        Side window;
        gesture.make(window.synth());
        std::vector<Kind> kinds;
        for (std::uint64_t word : window.TakeSent()) kinds.push_back(UnpackMessage(word)->kind);
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), gesture.kind), kinds.end());
    }
}

TEST(DocumentMessages, AWordKeepsEveryFieldAndRefusesAnUnknownKind) {
    // The fields are signed 16-bit values. The limits and -1, whose bits are all set, would spill
    // into neighbouring fields if packing widened the sign.
    const EngineMessage extremes[] = {
        {EngineMessage::Kind::SetLane, -32768, 32767, -1},
        {EngineMessage::Kind::AllNotesOff, 0, 0, 0},
        {EngineMessage::Kind::SetKeySetting, 9, -200, 12345},
    };
    for (const EngineMessage& m : extremes) EXPECT_EQ(UnpackMessage(PackMessage(m)), m);
    // The kind sits from bit 48 up, above the three 16-bit fields (3 * 16 = 48). kKindCount is the
    // first number past the last kind, and the fields are zero, so only the kind can cause the
    // refusal.
    EXPECT_FALSE(UnpackMessage(std::uint64_t{EngineMessage::kKindCount} << 48).has_value());
    EXPECT_FALSE(UnpackMessage(~std::uint64_t{0}).has_value());
}

TEST(DocumentMessages, ARandomStreamOfEditsLeavesBothCopiesTheSame) {
    // The fixed seed repeats the same stream with the same build. Some calls below draw several
    // numbers as arguments, and the compiler chooses the order of those draws.
    std::mt19937 random(20);
    Side window;
    Side instrument;
    // Only the window records, so whatever Undo and Redo change there must reach the instrument as
    // messages.
    window.synth().history().SetRecording(true);
    for (int round = 0; round < 400; ++round) {
        Synth& s = window.synth();
        // Two of the eight draws are step edits, so these make up about a quarter of the rounds.
        switch (random() % 8) {
            case 0:
            case 1:
                s.pattern().SetValue(static_cast<StepLane>(random() % kLaneCount),
                                     static_cast<int>(random() % kSteps),
                                     static_cast<int>(random() % 120));
                break;
            case 2:
                // The 1 + keeps the count within 1 to kSteps, never 0.
                s.pattern().SetStepCount(static_cast<int>(1 + random() % kSteps));
                break;
            case 3:
                s.transport().SetSpeed(static_cast<int>(1 + random() % 1600));
                break;
            case 4:
                s.keyboard_settings().SetValue(static_cast<KeySetting>(random() % kKeySettingCount),
                                               static_cast<int>(random() % 120));
                break;
            case 5:
                if (random() % 2) {
                    s.StorePreset(static_cast<int>(random() % kPresetSlots));
                } else {
                    // The slot drawn may never have been stored; the two copies must agree after
                    // such a load as well.
                    s.LoadPreset(static_cast<int>(random() % kPresetSlots));
                }
                break;
            case 6:
                random() % 2 ? s.transport().Play() : s.transport().Stop();
                break;
            case 7:
                random() % 2 ? s.history().Undo() : s.history().Redo();
                break;
        }
        // Messages cross in batches of any size, as a screen frame or an atom buffer holds them.
        if (random() % 3 == 0) instrument.Receive(window.TakeSent());
    }
    // Batches go out in only about a third of the rounds, so the last edits may still be waiting
    // here.
    instrument.Receive(window.TakeSent());
    EXPECT_EQ(Describe(instrument.synth()), Describe(window.synth()));
    Side reopened;
    reopened.Receive(WholeDocument(instrument.synth()));
    EXPECT_EQ(Describe(reopened.synth()), Describe(window.synth()));
}

TEST(DocumentMessages, AStandaloneEngineIsNotSentThePresetSlots) {
    // The standalone's engine plays without the slots: a store posts nothing to it.
    Engine engine(44100);
    ASSERT_TRUE(engine.StartUp().ok());
    int posted = 0;
    // Side also calls ConnectPresetMessages; leaving that out here is what keeps the store from
    // being posted.
    ConnectModelMessages(engine.synth(), [&](const EngineMessage&) { ++posted; });
    engine.synth().StorePreset(2);
    EXPECT_EQ(posted, 0);
}

}  // namespace
}  // namespace gridlume
