// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/note_trigger.h"

namespace gridlume {

// Starts notes and moves the voice's level through attack and decay. StepSource gathers one step's
// raw lane values, and TriggerNote converts them into the voice and starts the attack timer.
// AttackTick raises the level until it reaches the ceiling, then hands over to the decay timer,
// whose DecayTick lowers it to 0. The level in the shared voice carries over from one note to the
// next.
NoteSource StepSource(const StepPattern& pattern, int step) {
    NoteSource source;
    source.wave1 = pattern.Value(StepLane::Osc1, step);
    source.wave2 = pattern.Value(StepLane::Osc2, step);
    source.am1 = pattern.Value(StepLane::AM1, step);
    source.fm = pattern.Value(StepLane::FM, step);
    source.am2 = pattern.Value(StepLane::AM2, step);
    source.cut1 = 0;
    source.cut2 = 0;
    source.decay = pattern.Value(StepLane::Decay, step);
    source.attack = pattern.Value(StepLane::Attack, step);
    source.tone = static_cast<std::int16_t>(24 - pattern.Value(StepLane::Tone, step));
    return source;
}

NoteEnvelope::NoteEnvelope(VoiceState& voice, const StepPattern& pattern, Timer& attack_timer,
                           Timer& decay_timer)
    : voice_(voice), pattern_(pattern), attack_timer_(attack_timer), decay_timer_(decay_timer) {}

void NoteEnvelope::TriggerNote(const NoteSource& source) {
    voice_.shape1 = static_cast<std::int16_t>(7 - source.wave1);
    voice_.shape2 = static_cast<std::int16_t>(7 - source.wave2);
    voice_.am1_rate = static_cast<std::int16_t>(100 - source.am1);
    voice_.fm_rate = static_cast<std::int16_t>(100 - source.fm);
    voice_.am2_rate = static_cast<std::int16_t>(100 - source.am2);
    voice_.cut1 = source.cut1;
    voice_.cut2 = source.cut2;
    voice_.amplitude1 = voice_.level;
    voice_.amplitude2 = voice_.level;
    voice_.decay_step = source.decay;
    voice_.attack_step = source.attack;
    voice_.tone = source.tone;
    keyboard_note_ = source.from_keyboard;
    // The level is left where the previous note put it: a retrigger rises from there.
    attack_timer_.SetInterval(1);
    attack_timer_.SetEnabled(true);
    // A decay left running from the previous note would pull against the new attack.
    decay_timer_.SetEnabled(false);
    // Emitted last, so listeners find the voice and both timers already set for the new note.
    note_triggered.Emit();
}

// Volume counts downwards: VOL 30 gives a ceiling of 70, and VOL 0 the highest, 100.
std::int16_t NoteEnvelope::Ceiling() const {
    const std::int16_t volume =
        keyboard_note_ ? keyboard_volume_ : pattern_.Value(StepLane::VOL, pattern_.stepno());
    return static_cast<std::int16_t>(100 - volume);
}

void NoteEnvelope::AttackTick() {
    // The ceiling is read anew for every comparison, so an edit of the VOL lane or the keyboard's
    // VOL, or a move of the play position, is felt within the same attack.
    if (voice_.level < Ceiling()) {
        // The last step may pass the ceiling and is not clamped: level 65 with step 10 and ceiling
        // 70 ends at 75.
        voice_.level = static_cast<std::int16_t>(voice_.level + voice_.attack_step);
    }
    // A retrigger whose level is already at the ceiling skips the rise and goes to decay on its
    // first tick.
    if (voice_.level >= Ceiling()) attack_timer_.SetEnabled(false);
    if (voice_.level >= Ceiling()) decay_timer_.SetInterval(1);
    if (voice_.level >= Ceiling()) decay_timer_.SetEnabled(true);
}

void NoteEnvelope::DecayTick() {
    // Decay 0 leaves a positive level where it is, so the note holds with the timer still running.
    // Level 3 with step 5 passes through -2 and is set to 0 below.
    if (voice_.level >= 0)
        voice_.level = static_cast<std::int16_t>(voice_.level - voice_.decay_step);
    if (voice_.level <= 0) {
        voice_.level = 0;
        decay_timer_.SetEnabled(false);
    }
}

// Only ever raises the level; a voice already above the floor keeps its level.
void NoteEnvelope::RaiseToFloor() {
    const std::int16_t floor = pattern_.Value(StepLane::Decay, 0);
    if (voice_.level < floor) voice_.level = floor;
}

void NoteEnvelope::EndAttack() {
    attack_timer_.SetEnabled(false);
}

void NoteEnvelope::AllNotesOff() {
    voice_.level = 0;
    attack_timer_.SetEnabled(false);
    decay_timer_.SetEnabled(false);
}

}  // namespace gridlume
