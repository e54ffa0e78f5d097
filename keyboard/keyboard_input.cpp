// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_input.h"

#include <array>
#include <utility>

namespace gridlume {

namespace {

// Tones 1 to 12 (harmonics 1 to 12) on the letter keys, laid out like a piano's octave: the bottom
// row gives the white keys, the row above the black ones (none where F would be, as there is no
// black key between E and F).
constexpr std::array<std::pair<int, std::int16_t>, 12> kNoteKeys = {{
    {'Z', 1},
    {'S', 2},
    {'X', 3},
    {'D', 4},
    {'C', 5},
    {'V', 6},
    {'G', 7},
    {'B', 8},
    {'H', 9},
    {'N', 10},
    {'J', 11},
    {'M', 12},
}};

// The same twelve keys by place: X keycodes of the bottom letter row (52 is the first letter key of
// the bottom row) and of the row above it.
constexpr std::array<std::pair<int, std::int16_t>, 12> kNotePositions = {{
    {52, 1},
    {39, 2},
    {53, 3},
    {40, 4},
    {54, 5},
    {55, 6},
    {42, 7},
    {56, 8},
    {43, 9},
    {57, 10},
    {44, 11},
    {58, 12},
}};

std::optional<std::int16_t> Lookup(const std::array<std::pair<int, std::int16_t>, 12>& table,
                                   int code) {
    for (const auto& [key, tone] : table) {
        if (key == code) return tone;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int16_t> ToneForKey(int key_code) {
    return Lookup(kNoteKeys, key_code);
}

std::optional<std::int16_t> ToneForKeyPosition(int scan_code) {
    return Lookup(kNotePositions, scan_code);
}

std::optional<std::int16_t> ToneForNoteKey(int key_code, int scan_code) {
    // A reported position wins even when its letter is a note letter elsewhere: on AZERTY the
    // key printed Z sits where W is on US and must stay silent.
    if (scan_code != 0) return ToneForKeyPosition(scan_code);
    return ToneForKey(key_code);
}

KeyboardInput::KeyboardInput(KeyboardSettings& settings, NoteEnvelope& envelope)
    : settings_(settings), envelope_(envelope) {
    envelope_.SetKeyboardVolume(settings.Value(KeySetting::Volume));
    settings.value_changed.Connect([this](KeySetting setting, std::int16_t value) {
        if (setting == KeySetting::Volume) envelope_.SetKeyboardVolume(value);
    });
}

void KeyboardInput::SetGreen(bool green) {
    green_ = green;
    box_changed.Emit(green);
}

void KeyboardInput::KeyDown(int key_code, int scan_code) {
    const std::optional<std::int16_t> tone = ToneForNoteKey(key_code, scan_code);
    if (!tone) return;
    PlayTone(*tone);
}

void KeyboardInput::PlayTone(std::int16_t tone) {
    SetGreen(true);
    const NoteSource source = settings_.Source(tone);
    envelope_.TriggerNote(source);
    tone_played.Emit(tone);
}

void KeyboardInput::KeyUp(bool auto_repeat) {
    if (auto_repeat) return;
    SetGreen(false);
}

void KeyboardInput::AllNotesOff() {
    envelope_.AllNotesOff();
    SetGreen(false);
    notes_silenced.Emit();
}

}  // namespace gridlume
