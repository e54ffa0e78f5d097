// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/signal.h"
#include "sequencer/note_trigger.h"

namespace gridlume {

// The keyboard window's ten sliders, in the order start-up writes them.
enum class KeySlider : int {
    Slidertl1,     // "Osc1"
    Sliderw21,     // "Osc2"
    Slideramsp1,   // "AM1"
    Slideramsp21,  // "AM2"
    Sliderfm1,     // "FM"
    VScroll1,      // "VOL", shown and movable; nothing reads it
    slider1,       // "Decay"
    Slidera,       // "Attack"
    Slidercut1,    // hidden
    Slidercut21,   // hidden
};
inline constexpr int kKeySliderCount = 10;

struct KeySliderInfo {
    const char* caption;  // empty for the hidden cut sliders
    std::int16_t min;
    std::int16_t max;
    std::int16_t tick_every;
    std::int16_t startup;
};

const KeySliderInfo& InfoOf(KeySlider slider);

// The sound settings of keyboard notes, and the value label of the two wave-shape sliders.
// UI thread only.
class KeyboardSettings {
public:
    KeyboardSettings();

    std::int16_t Value(KeySlider slider) const;
    // Clamps into the slider's range and announces the change.
    void SetValue(KeySlider slider, int value);
    // Start-up: every slider to its start-up value, in KeySlider order.
    void WriteStartupValues();

    // The source a key with tone `tone` triggers with.
    NoteSource Source(std::int16_t tone) const;

    // `lblvalue`: the pointer pressed on, moved on, and released from a wave-shape slider.
    void WaveSliderPressed(KeySlider slider);
    void WaveSliderMoved(KeySlider slider);
    void WaveSliderReleased(KeySlider slider);
    bool label_visible() const { return label_visible_; }
    const std::string& label_caption() const { return label_caption_; }

    Signal<KeySlider, std::int16_t> value_changed;
    Signal<> label_changed;

private:
    std::array<std::int16_t, kKeySliderCount> values_{};
    bool label_visible_ = false;
    std::string label_caption_;
};

}  // namespace gridlume
