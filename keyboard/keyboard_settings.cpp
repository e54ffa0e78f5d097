// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_settings.h"

#include <algorithm>

namespace gridlume {

namespace {

// Keeps the sound settings of keyboard notes within the ranges of this table and builds a
// NoteSource from them for a triggered note. Rows are indexed by KeySetting, so they must stay in
// the enum's order. After construction, values change through SetValue, which clamps and announces
// them; the wave sliders' label has its own state and signal.
constexpr std::array<KeySettingInfo, kKeySettingCount> kKeySliderInfo = {{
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

bool IsWaveSlider(KeySetting slider) {
    return slider == KeySetting::Shape1 || slider == KeySetting::Shape2;
}

}  // namespace

const KeySettingInfo& InfoOf(KeySetting slider) {
    return kKeySliderInfo[static_cast<int>(slider)];
}

KeyboardSettings::KeyboardSettings() {
    // Stored directly, without a signal: Attack starts at 1 and the rest at 0.
    for (int i = 0; i < kKeySettingCount; ++i) values_[i] = kKeySliderInfo[i].min;
}

std::int16_t KeyboardSettings::Value(KeySetting slider) const {
    return values_[static_cast<int>(slider)];
}

void KeyboardSettings::SetValue(KeySetting slider, int value) {
    const KeySettingInfo& info = InfoOf(slider);
    // Clamped as an int before narrowing: 65546 for VOL becomes 100, where narrowing first would
    // wrap it to 10.
    const auto clamped = static_cast<std::int16_t>(std::clamp<int>(value, info.min, info.max));
    values_[static_cast<int>(slider)] = clamped;
    // Emitted even when the value is the same as before.
    value_changed.Emit(slider, clamped);
}

void KeyboardSettings::WriteStartupValues() {
    for (int i = 0; i < kKeySettingCount; ++i) {
        SetValue(static_cast<KeySetting>(i), kKeySliderInfo[i].startup);
    }
}

NoteSource KeyboardSettings::Source(std::int16_t tone) const {
    NoteSource source;
    source.wave1 = Value(KeySetting::Shape1);
    source.wave2 = Value(KeySetting::Shape2);
    source.am1 = Value(KeySetting::AM1);
    source.fm = Value(KeySetting::FM);
    source.am2 = Value(KeySetting::AM2);
    source.cut1 = Value(KeySetting::Cut1);
    source.cut2 = Value(KeySetting::Cut2);
    source.decay = Value(KeySetting::Decay);
    source.attack = Value(KeySetting::Attack);
    source.tone = tone;
    source.from_keyboard = true;
    return source;
}

void KeyboardSettings::WaveSliderPressed(KeySetting slider) {
    if (!IsWaveSlider(slider)) return;
    // The caption is left as it was: a press without movement shows the last value shown.
    label_visible_ = true;
    label_changed.Emit();
}

void KeyboardSettings::WaveSliderMoved(KeySetting slider) {
    if (!IsWaveSlider(slider)) return;
    // Reads the stored value, so SetValue has to run before this for the caption to show the new
    // position.
    label_caption_ = std::to_string(Value(slider));
    label_changed.Emit();
}

void KeyboardSettings::WaveSliderReleased(KeySetting slider) {
    if (!IsWaveSlider(slider)) return;
    label_visible_ = false;
    label_changed.Emit();
}

}  // namespace gridlume
