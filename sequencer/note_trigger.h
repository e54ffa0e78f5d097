// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/signal.h"
#include "common/timer.h"
#include "sequencer/step_pattern.h"
#include "sound/voice_state.h"

namespace gridlume {

// The raw values a note is started from: one step of the pattern, or the keyboard window's
// sliders plus a key's tone. Conversions (7 - v, 100 - v) happen in TriggerNote.
struct NoteSource {
    std::int16_t wave1 = 0;   // 0..7
    std::int16_t wave2 = 0;   // 0..7
    std::int16_t am1 = 0;     // 0..100
    std::int16_t fm = 0;      // 0..100
    std::int16_t am2 = 0;     // 0..100
    std::int16_t cut1 = 0;    // 0..2000
    std::int16_t cut2 = 0;    // 0..2000
    std::int16_t decay = 0;   // 0..25
    std::int16_t attack = 1;  // 1..25
    std::int16_t tone = 1;    // 1..24
    // A key's or a MIDI note's: its attack rises to the keyboard window's VOL rather than the
    // pattern's.
    bool from_keyboard = false;
};

// The step source for step `step`: its lanes, with both cut stages off (a step has no cut lane).
// Tone is 24 - the Tone lane value.
NoteSource StepSource(const StepPattern& pattern, int step);

// TriggerNote and the attack/decay envelope: the one place that moves the voice's level. Owns the
// handlers of the attack and decay timers. The attack's ceiling is 100 - a volume read afresh at
// every comparison: the VOL lane at stepno for a step's note, the keyboard window's VOL for a
// keyboard note.
// UI thread only.
class NoteEnvelope {
  public:
    NoteEnvelope(VoiceState& voice, const StepPattern& pattern, Timer& attack_timer,
                 Timer& decay_timer);

    // Copies the source into the voice and restarts the attack from the current level.
    void TriggerNote(const NoteSource& source);

    // The attack and decay timers' handlers.
    void AttackTick();
    void DecayTick();

    // A press on the drawing board: a resting voice is lifted to the floor that step 0 of the
    // Decay lane sets, so the pen can be heard.
    void RaiseToFloor();
    // The pen lifted: a rising attack ends where it stands; the decay does not start, so the
    // level holds.
    void EndAttack();
    // All notes off: the level drops to 0 at once and neither the attack nor the decay runs on,
    // as a release to level 0 would leave the voice. A held note (Decay 0) ends here too.
    void AllNotesOff();

    // The keyboard window's VOL, which keyboard notes rise to.
    void SetKeyboardVolume(std::int16_t volume) { keyboard_volume_ = volume; }

    // After TriggerNote has written the voice: the selected wave shapes may have changed.
    Signal<> note_triggered;

  private:
    std::int16_t Ceiling() const;

    VoiceState& voice_;
    const StepPattern& pattern_;
    Timer& attack_timer_;
    Timer& decay_timer_;
    bool keyboard_note_ = false;
    std::int16_t keyboard_volume_ = 0;
};

}  // namespace gridlume
