// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard/midi_notes.h"

namespace gridlume {

namespace {

constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::uint8_t kKindMask = 0xF0;  // the low nibble is the channel, which is ignored
constexpr std::uint8_t kDataMask = 0x80;  // data bytes have the top bit clear

}  // namespace

std::optional<MidiNoteAction> MidiNoteActionFor(const std::uint8_t* bytes, std::size_t size,
                                                int base) {
    if (bytes == nullptr || size < 3) return std::nullopt;
    const std::uint8_t kind = bytes[0] & kKindMask;
    if ((bytes[1] & kDataMask) != 0 || (bytes[2] & kDataMask) != 0) return std::nullopt;
    // The synthesizer has one voice, so silencing every note and every sound is the same act.
    if (kind == kControlChange && (bytes[1] == kAllNotesOff || bytes[1] == kAllSoundOff)) {
        return MidiNoteAction{MidiNoteAction::Kind::AllNotesOff, 0};
    }
    if (kind != kNoteOn && kind != kNoteOff) return std::nullopt;
    const int k = bytes[1] - base;
    if (k < 0 || k >= kMidiTones) return std::nullopt;
    const auto tone = static_cast<std::int16_t>(k + 1);
    // Many keyboards send a note-on with velocity 0 for a release.
    const bool press = kind == kNoteOn && bytes[2] != 0;
    return MidiNoteAction{press ? MidiNoteAction::Kind::Press : MidiNoteAction::Kind::Release,
                          tone};
}

void PlayOn(KeyboardInput& keyboard, const MidiNoteAction& action) {
    switch (action.kind) {
        case MidiNoteAction::Kind::Press:
            keyboard.PlayTone(action.tone);
            break;
        case MidiNoteAction::Kind::Release:
            keyboard.KeyUp();
            break;
        case MidiNoteAction::Kind::AllNotesOff:
            keyboard.AllNotesOff();
            break;
    }
}

void MidiNoteInput::Receive(const std::uint8_t* bytes, std::size_t size) {
    if (const std::optional<MidiNoteAction> action = MidiNoteActionFor(bytes, size, base_)) {
        PlayOn(keyboard_, *action);
    }
}

}  // namespace gridlume
