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
};

// The step source for step `step`: its lanes, with the cut values of the main window's two cut
// holders (which hold 0 for the whole run). Tone is 24 - the Tone lane value.
NoteSource StepSource(const StepPattern& pattern, int step, std::int16_t main_cut1,
                      std::int16_t main_cut2);

// TriggerNote and the attack/decay envelope. Owns the handlers of Timer2 (attack) and Timer4
// (decay); the attack's ceiling is 100 - the VOL lane at stepno, read afresh at every comparison.
// UI thread only.
class NoteEnvelope {
public:
    NoteEnvelope(VoiceState& voice, const StepPattern& pattern, Timer& attack_timer,
                 Timer& decay_timer);

    // Copies the source into the voice and restarts the attack from the current level.
    void TriggerNote(const NoteSource& source);

    // The Timer2 and Timer4 handlers.
    void AttackTick();
    void DecayTick();

    // After TriggerNote has written the voice: the selected wave shapes may have changed.
    Signal<> note_triggered;

private:
    std::int16_t Ceiling() const;

    VoiceState& voice_;
    const StepPattern& pattern_;
    Timer& attack_timer_;
    Timer& decay_timer_;
};

}  // namespace gridlume
