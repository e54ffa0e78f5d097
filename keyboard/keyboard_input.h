// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "common/signal.h"
#include "keyboard/keyboard_settings.h"
#include "sequencer/note_trigger.h"

namespace gridlume {

// The tone number of a note key by its key code (the capital letter's character code):
// Z S X D C V G B H N J M play 1..12. Empty for any other key.
std::optional<std::int16_t> ToneForKey(int key_code);

// The keyboard box `Pickeys`: a note key's key-down turns it green and triggers a note with the
// keyboard settings; any key-up turns it black and leaves the note alone. Keeps no key state.
// UI thread only.
class KeyboardInput {
public:
    KeyboardInput(const KeyboardSettings& settings, NoteEnvelope& envelope);

    // Every key-down of a note key triggers, including those a held key repeats.
    void KeyDown(int key_code, int shift);
    // `auto_repeat` marks the release the windowing system sends just before each repeated
    // key-down of a held key: the key is still down, so the box stays green.
    void KeyUp(int key_code, int shift, bool auto_repeat = false);

    bool box_green() const { return green_; }
    Signal<bool> box_changed;

private:
    void SetGreen(bool green);

    const KeyboardSettings& settings_;
    NoteEnvelope& envelope_;
    bool green_ = false;
};

}  // namespace gridlume
