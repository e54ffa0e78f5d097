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

// The tone number of a note key by its place on the keyboard: the X keycode (evdev code + 8, as
// X11 and XWayland report it) of the US positions Z S X D C V G B H N J M plays 1..12, whatever
// letters the layout prints on those keys. Empty for any other key.
std::optional<std::int16_t> ToneForKeyPosition(int scan_code);

// The tone of a key event: by position when the platform reports a scan code, by letter only
// when it reports none (0).
std::optional<std::int16_t> ToneForNoteKey(int key_code, int scan_code);

// The piano box: a note key's key-down turns it green and triggers a note with the
// keyboard settings; any key-up turns it black and leaves the note alone. Keeps no key state.
// UI thread only.
class KeyboardInput {
  public:
    // Keeps the envelope told of the keyboard window's VOL from now on.
    KeyboardInput(KeyboardSettings& settings, NoteEnvelope& envelope);

    // Every key-down of a note key triggers, including those a held key repeats. `scan_code` is
    // the platform's native scan code, 0 where it reports none.
    void KeyDown(int key_code, int scan_code = 0);
    // A note from outside the computer keyboard (MIDI): lights the box and triggers `tone` with
    // the keyboard settings, exactly as a note key does.
    void PlayTone(std::int16_t tone);
    // Any key's release. `auto_repeat` marks the release the windowing system sends just before
    // each repeated key-down of a held key: the key is still down, so the box stays green.
    void KeyUp(bool auto_repeat = false);
    // Escape, or a MIDI All Notes Off: the sounding note ends at once and the box turns black.
    void AllNotesOff();

    bool box_green() const { return green_; }
    // Shows the box as a note played elsewhere left it (MIDI that the engine heard on the audio
    // thread), without triggering anything here.
    void ShowBox(bool green) { SetGreen(green); }
    Signal<bool> box_changed;
    // After a note with tone `tone` was triggered with the keyboard settings.
    Signal<std::int16_t> tone_played;
    // After AllNotesOff.
    Signal<> notes_silenced;

  private:
    void SetGreen(bool green);

    const KeyboardSettings& settings_;
    NoteEnvelope& envelope_;
    bool green_ = false;
};

}  // namespace gridlume
