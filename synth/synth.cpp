// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/synth.h"

namespace gridlume {

Synth::Synth(SoundDevice& device, Clock& clock)
    : device_(device),
      clock_(clock),
      generator_(voice_, clock_, device_, meters_),
      envelope_(voice_, pattern_, timers_.attack_timer, timers_.decay_timer),
      transport_(pattern_, envelope_, timers_.step_timer, [this] { generator_.Pass(); }),
      board_(pattern_, envelope_),
      presets_(pattern_),
      keyboard_(keyboard_settings_, envelope_),
      history_(pattern_, presets_, keyboard_settings_, transport_, board_) {
    timers_.pass_timer.SetHandler([this] { generator_.Pass(); });
    timers_.attack_timer.SetHandler([this] { envelope_.AttackTick(); });
    timers_.step_timer.SetHandler([this] { transport_.Tick(); });
    timers_.decay_timer.SetHandler([this] { envelope_.DecayTick(); });
}

Status Synth::StartUp() {
    // The order matters: each holder is set at the moment the rest of the program expects it,
    // and no timer tick is delivered until the whole sequence has run.
    if (Status opened = device_.InitSound(); !opened.ok()) {
        released_ = true;
        return Failure("no sound output could be opened: " + opened.why());
    }
    for (int buffer = 0; buffer < 2; ++buffer) {
        if (Status playing = device_.Play(buffer); !playing.ok()) {
            device_.ReleaseSound();
            released_ = true;
            return Failure("the sound output could not be started: " + playing.why());
        }
    }
    board_.ColourSwatches();
    board_.SetPenColour(InfoOf(StepLane::Tone).colour);
    voice_.amplitude1 = 0;
    voice_.amplitude2 = 0;
    voice_.am1_rate = 0;
    voice_.am2_rate = 0;
    voice_.fm_rate = 0;
    voice_.cut1 = 0;
    voice_.cut2 = 0;
    transport_.SetSpeed(200);
    pattern_.FillStartupDefaults();
    keyboard_settings_.WriteStartupValues();
    voice_.level = 0;
    pattern_.SetStepCount(kSteps);
    // What start-up wrote is where the user's work begins, not an edit to undo.
    history_.Clear();
    started_ = true;
    return Success();
}

void Synth::Shutdown() {
    if (released_) return;
    released_ = true;
    device_.ReleaseSound();
}

}  // namespace gridlume
