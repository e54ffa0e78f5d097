// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_settings.h"

#include <algorithm>

namespace gridlume {

namespace {

constexpr std::array<KeySliderInfo, kKeySliderCount> kKeySliderInfo = {{
    {"Osc1", 0, 7, 1, 0},
    {"Osc2", 0, 7, 1, 0},
    {"AM1", 0, 100, 10, 100},
    {"AM2", 0, 100, 10, 100},
    {"FM", 0, 100, 10, 100},
    {"VOL", 0, 100, 10, 10},
    {"Decay", 0, 25, 5, 10},
    {"Attack", 1, 25, 5, 25},
    {"", 0, 2000, 100, 1000},
    {"", 0, 2000, 100, 1000},
}};

bool IsWaveSlider(KeySlider slider) {
    return slider == KeySlider::Slidertl1 || slider == KeySlider::Sliderw21;
}

}  // namespace

const KeySliderInfo& InfoOf(KeySlider slider) { return kKeySliderInfo[static_cast<int>(slider)]; }

KeyboardSettings::KeyboardSettings() {
    for (int i = 0; i < kKeySliderCount; ++i) values_[i] = kKeySliderInfo[i].min;
}

std::int16_t KeyboardSettings::Value(KeySlider slider) const {
    return values_[static_cast<int>(slider)];
}

void KeyboardSettings::SetValue(KeySlider slider, int value) {
    const KeySliderInfo& info = InfoOf(slider);
    const auto clamped = static_cast<std::int16_t>(std::clamp<int>(value, info.min, info.max));
    values_[static_cast<int>(slider)] = clamped;
    value_changed.Emit(slider, clamped);
}

void KeyboardSettings::WriteStartupValues() {
    for (int i = 0; i < kKeySliderCount; ++i) {
        SetValue(static_cast<KeySlider>(i), kKeySliderInfo[i].startup);
    }
}

NoteSource KeyboardSettings::Source(std::int16_t tone) const {
    NoteSource source;
    source.wave1 = Value(KeySlider::Slidertl1);
    source.wave2 = Value(KeySlider::Sliderw21);
    source.am1 = Value(KeySlider::Slideramsp1);
    source.fm = Value(KeySlider::Sliderfm1);
    source.am2 = Value(KeySlider::Slideramsp21);
    source.cut = Value(KeySlider::Slidercut1);
    source.cut2 = Value(KeySlider::Slidercut21);
    source.decay = Value(KeySlider::slider1);
    source.attack = Value(KeySlider::Slidera);
    source.tone = tone;
    return source;
}

void KeyboardSettings::WaveSliderPressed(KeySlider slider) {
    if (!IsWaveSlider(slider)) return;
    // The caption is left as it was: a press without movement shows the last value shown.
    label_visible_ = true;
    label_changed.Emit();
}

void KeyboardSettings::WaveSliderMoved(KeySlider slider) {
    if (!IsWaveSlider(slider)) return;
    label_caption_ = std::to_string(Value(slider));
    label_changed.Emit();
}

void KeyboardSettings::WaveSliderReleased(KeySlider slider) {
    if (!IsWaveSlider(slider)) return;
    label_visible_ = false;
    label_changed.Emit();
}

}  // namespace gridlume
