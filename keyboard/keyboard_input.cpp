// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/keyboard_input.h"

#include <array>
#include <utility>

namespace gridlume {

namespace {

// One piano octave on the letter keys: the bottom row gives the white keys, the row above the
// black ones (none where F would be, as there is no black key between E and F).
constexpr std::array<std::pair<int, std::int16_t>, 12> kNoteKeys = {{
    {'Z', 1}, {'S', 2}, {'X', 3}, {'D', 4}, {'C', 5}, {'V', 6},
    {'G', 7}, {'B', 8}, {'H', 9}, {'N', 10}, {'J', 11}, {'M', 12},
}};

}  // namespace

std::optional<std::int16_t> ToneForKey(int key_code) {
    for (const auto& [code, tone] : kNoteKeys) {
        if (code == key_code) return tone;
    }
    return std::nullopt;
}

KeyboardInput::KeyboardInput(const KeyboardSettings& settings, NoteEnvelope& envelope)
    : settings_(settings), envelope_(envelope) {}

void KeyboardInput::SetGreen(bool green) {
    green_ = green;
    box_changed.Emit(green);
}

void KeyboardInput::KeyDown(int key_code, int /*shift*/) {
    const std::optional<std::int16_t> tone = ToneForKey(key_code);
    if (!tone) return;
    SetGreen(true);
    envelope_.TriggerNote(settings_.Source(*tone));
}

void KeyboardInput::KeyUp(int /*key_code*/, int /*shift*/, bool auto_repeat) {
    if (auto_repeat) return;
    SetGreen(false);
}

}  // namespace gridlume
