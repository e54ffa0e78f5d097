// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/signal.h"
#include "sequencer/note_trigger.h"

namespace gridlume {

// What the keyboard window sets for keyboard notes, in the order start-up writes them.
enum class KeySetting : int {
    Shape1,  // "Osc1": oscillator 1's wave shape
    Shape2,  // "Osc2"
    AM1,     // "AM1": first amplitude modulator
    AM2,     // "AM2"
    FM,      // "FM": frequency modulator
    Volume,  // "VOL": the ceiling keyboard notes rise to is 100 - VOL
    Decay,   // "Decay"
    Attack,  // "Attack"
    Cut1,    // oscillator 1's cut stage, not shown
    Cut2,    // oscillator 2's, not shown
};
inline constexpr int kKeySettingCount = 10;

struct KeySettingInfo {
    const char* caption;  // empty for the hidden cut sliders
    std::int16_t min;
    std::int16_t max;
    std::int16_t tick_every;
    std::int16_t startup;
};

const KeySettingInfo& InfoOf(KeySetting slider);

// The sound settings of keyboard notes, and the value label of the two wave-shape sliders.
// UI thread only.
class KeyboardSettings {
  public:
    KeyboardSettings();

    std::int16_t Value(KeySetting slider) const;
    // Clamps into the slider's range and announces the change.
    void SetValue(KeySetting slider, int value);
    // Start-up: every slider to its start-up value, in KeySetting order.
    void WriteStartupValues();

    // The source a key with tone `tone` triggers with.
    NoteSource Source(std::int16_t tone) const;

    // The value label: the pointer pressed on, moved on, and released from a wave-shape slider.
    void WaveSliderPressed(KeySetting slider);
    void WaveSliderMoved(KeySetting slider);
    void WaveSliderReleased(KeySetting slider);
    bool label_visible() const { return label_visible_; }
    const std::string& label_caption() const { return label_caption_; }

    Signal<KeySetting, std::int16_t> value_changed;
    Signal<> label_changed;

  private:
    std::array<std::int16_t, kKeySettingCount> values_{};
    bool label_visible_ = false;
    std::string label_caption_;
};

}  // namespace gridlume
