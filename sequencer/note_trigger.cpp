// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/note_trigger.h"

namespace gridlume {

NoteSource StepSource(const StepPattern& pattern, int step, std::int16_t main_cut1,
                      std::int16_t main_cut2) {
    NoteSource source;
    source.wave1 = pattern.Value(StepLane::Osc1, step);
    source.wave2 = pattern.Value(StepLane::Osc2, step);
    source.am1 = pattern.Value(StepLane::AM1, step);
    source.fm = pattern.Value(StepLane::FM, step);
    source.am2 = pattern.Value(StepLane::AM2, step);
    source.cut = main_cut1;
    source.cut2 = main_cut2;
    source.decay = pattern.Value(StepLane::Decay, step);
    source.attack = pattern.Value(StepLane::Attack, step);
    source.tone = static_cast<std::int16_t>(24 - pattern.Value(StepLane::Tone, step));
    return source;
}

NoteEnvelope::NoteEnvelope(VoiceState& voice, const StepPattern& pattern, Timer& attack_timer,
                           Timer& decay_timer)
    : voice_(voice), pattern_(pattern), attack_timer_(attack_timer), decay_timer_(decay_timer) {}

void NoteEnvelope::TriggerNote(const NoteSource& source) {
    voice_.Optos1 = static_cast<std::int16_t>(7 - source.wave1);
    voice_.Optos2 = static_cast<std::int16_t>(7 - source.wave2);
    voice_.amsp = static_cast<std::int16_t>(100 - source.am1);
    voice_.fmsp = static_cast<std::int16_t>(100 - source.fm);
    voice_.amsp2 = static_cast<std::int16_t>(100 - source.am2);
    voice_.cut = source.cut;
    voice_.cut2 = source.cut2;
    voice_.amp1 = voice_.envlevel;
    voice_.amp2 = voice_.envlevel;
    voice_.dly = source.decay;
    voice_.att = source.attack;
    voice_.tone = source.tone;
    // The level is left where the previous note put it: a retrigger rises from there.
    attack_timer_.SetInterval(1);
    attack_timer_.SetEnabled(true);
    decay_timer_.SetEnabled(false);
    note_triggered.Emit();
}

std::int16_t NoteEnvelope::Ceiling() const {
    return static_cast<std::int16_t>(100 - pattern_.Value(StepLane::VOL, pattern_.stepno()));
}

void NoteEnvelope::AttackTick() {
    // The ceiling is read anew for every comparison, so an edit of the VOL lane or a move of the
    // play position is felt within the same attack.
    if (voice_.envlevel < Ceiling()) {
        voice_.envlevel = static_cast<std::int16_t>(voice_.envlevel + voice_.att);
    }
    if (voice_.envlevel >= Ceiling()) attack_timer_.SetEnabled(false);
    if (voice_.envlevel >= Ceiling()) decay_timer_.SetInterval(1);
    if (voice_.envlevel >= Ceiling()) decay_timer_.SetEnabled(true);
}

void NoteEnvelope::DecayTick() {
    if (voice_.envlevel >= 0) voice_.envlevel = static_cast<std::int16_t>(voice_.envlevel - voice_.dly);
    if (voice_.envlevel <= 0) {
        voice_.envlevel = 0;
        decay_timer_.SetEnabled(false);
    }
}

}  // namespace gridlume
