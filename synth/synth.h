// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "common/timer.h"
#include "editing/drawing_board.h"
#include "editing/edit_history.h"
#include "editing/preset_slots.h"
#include "keyboard/keyboard_input.h"
#include "keyboard/keyboard_settings.h"
#include "sequencer/note_trigger.h"
#include "sequencer/step_pattern.h"
#include "sequencer/step_transport.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "sound/sound_device.h"
#include "sound/voice_state.h"

namespace gridlume {

// The whole synthesizer without any front end: every holder of state, wired together, with the
// start-up sequence and the shutdown. The app drives it through a Qt timer adapter and widgets;
// tests drive it through VirtualTime and the same handlers.
// UI thread only.
class Synth {
  public:
    Synth(SoundDevice& device, Clock& clock);

    // The start-up sequence. On failure nothing after the failing step has run, and the result
    // carries one sentence naming the cause; the caller reports it and ends the program.
    Status StartUp();
    // Releases the sound device. Safe to call more than once.
    void Shutdown();

    // The user's edits that act on many values at once, each one step of the history: "reset",
    // a preset store or load, and "new".
    void Reset() {
        history_.AsOneStep([this] { pattern_.FillResetDefaults(); });
    }
    void StorePreset(int slot) {
        history_.AsOneStep([this, slot] { presets_.Store(slot); });
    }
    void LoadPreset(int slot) {
        history_.AsOneStep([this, slot] { presets_.Load(slot); });
    }
    void NewBoard() {
        history_.AsOneStep([this] { board_.New(); });
    }

    TimerSet& timers() { return timers_; }
    VoiceState& voice() { return voice_; }
    const VoiceState& voice() const { return voice_; }
    Generator& generator() { return generator_; }
    MeterFrame& meters() { return meters_; }
    StepPattern& pattern() { return pattern_; }
    NoteEnvelope& envelope() { return envelope_; }
    StepTransport& transport() { return transport_; }
    DrawingBoard& board() { return board_; }
    PresetSlots& presets() { return presets_; }
    KeyboardSettings& keyboard_settings() { return keyboard_settings_; }
    KeyboardInput& keyboard() { return keyboard_; }
    // Undo and redo of what the windows edit; it starts empty once start-up has run.
    EditHistory& history() { return history_; }

    bool started() const { return started_; }

  private:
    SoundDevice& device_;
    Clock& clock_;
    TimerSet timers_;
    VoiceState voice_;
    MeterFrame meters_;
    Generator generator_;
    StepPattern pattern_;
    NoteEnvelope envelope_;
    StepTransport transport_;
    DrawingBoard board_;
    PresetSlots presets_;
    KeyboardSettings keyboard_settings_;
    KeyboardInput keyboard_;
    EditHistory history_;
    bool started_ = false;
    bool released_ = false;
};

}  // namespace gridlume
