// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "keyboard/keyboard_input.h"

namespace gridlume {

// Tones a MIDI note can reach: harmonics 1 to 24, from the base note up.
inline constexpr int kMidiTones = 24;

// What one MIDI message asks of the keyboard box.
struct MidiNoteAction {
    enum class Kind { Press, Release, AllNotesOff };
    Kind kind;
    std::int16_t tone;  // 1..kMidiTones; 0 for AllNotesOff

    bool operator==(const MidiNoteAction&) const = default;
};

// Reads one MIDI message: a note-on of note `base` + k (k = 0..23) on any channel presses tone
// k + 1, whatever its velocity above 0; a note-off, or a note-on with velocity 0, of such a note
// releases. All Notes Off and All Sound Off (control change 123 and 120) on any channel end the
// sounding note. Everything else (other notes, other messages, short or malformed messages) is
// empty.
std::optional<MidiNoteAction> MidiNoteActionFor(const std::uint8_t* bytes, std::size_t size,
                                                int base);

// Plays `action` on `keyboard`, as a note key, its release or all notes off would.
void PlayOn(KeyboardInput& keyboard, const MidiNoteAction& action);

// Takes the MIDI messages of one thread of a MIDI library's, without locking, allocating or
// waiting. False when the message could not be taken.
class MidiReceiver {
  public:
    virtual bool Receive(const std::uint8_t* bytes, std::size_t size) = 0;

  protected:
    ~MidiReceiver() = default;
};

// Plays MIDI notes through the keyboard box, as its note keys do: a press lights the box and
// triggers with the keyboard window's settings, a release turns it black and leaves the note to
// its envelope; All Notes Off silences the voice at once. UI thread only.
class MidiNoteInput {
  public:
    MidiNoteInput(KeyboardInput& keyboard, int base) : keyboard_(keyboard), base_(base) {}

    void Receive(const std::uint8_t* bytes, std::size_t size);
    // The note that plays harmonic 1 from now on.
    void SetBase(int base) { base_ = base; }
    int base() const { return base_; }

  private:
    KeyboardInput& keyboard_;
    int base_;
};

}  // namespace gridlume
