// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "sound/meters.h"
#include "synth/synth.h"

namespace gridlume {

// One edit or gesture of the windows, as another copy of the synth applies it: the engine at the
// start of a callback, or the plugin's instrument in run().
struct EngineMessage {
    enum class Kind : std::uint8_t {
        SetLane,       // a = lane, b = step, c = value
        SetStepCount,  // a = count
        SetSpeed,      // a = ms per step
        Play,
        Stop,
        SetKeySetting,  // a = setting, b = value
        PlayTone,       // a = tone: a key's or a MIDI note's
        PenPress,       // the drawing board pressed: a resting voice rises to its floor
        PenRelease,     // the pen lifted: a rising attack ends
        AllNotesOff,    // the sounding note ends at once
        // A preset slot's contents, which only a copy that keeps the whole document needs (the
        // plugin's instrument, whose session saves them); the engine plays without them.
        SetPresetValue,  // a = slot, b = lane * kSteps + step, c = value
        SetPresetSlot,   // a = slot, b = step count, c = 1 stored, 0 never stored (emptied)
    };
    static constexpr int kKindCount = 12;
    Kind kind = Kind::Play;
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int16_t c = 0;

    bool operator==(const EngineMessage&) const = default;
};

// What the windows show of the engine: the play position, the lit steps and marker lines, the
// selected wave shapes and the meter frame, as one whole.
struct EngineView {
    std::int16_t stepno = 0;
    std::uint32_t lit = 0;      // bit k: step k's indicator box is red
    std::uint32_t markers = 0;  // bit k: step k's marker line is shown
    std::int16_t shape1 = 0;
    std::int16_t shape2 = 0;
    // The keyboard box as the last MIDI note left it; the serial grows with every MIDI press,
    // release or All Notes Off, so that the windows show the box only when MIDI moved it.
    std::uint32_t midi_box_serial = 0;
    bool midi_box_green = false;
    MeterFrame meters;
    // The outside source's notices, each raised once when it happens and kept: bit 0, a JACK
    // transport rolls without a timebase master; bit 1, the MIDI clock went silent.
    std::uint8_t outside_notices = 0;
    // An outside source places the steps and sets their pace.
    bool led_from_outside = false;
    // The steps are playing: the play lamp, which an outside source lights and puts out.
    bool lamp = false;
};

// A message as one 64-bit word, the form it has between processes: kind in the top byte, then
// a, b and c as 16 bits each.
std::uint64_t PackMessage(const EngineMessage& message);
// The message a word holds, or nothing when its kind is not one of ours.
std::optional<EngineMessage> UnpackMessage(std::uint64_t word);

// Applies one message to `synth`, as the windows' own edit or gesture would have acted. Values
// out of range are clamped or ignored by the holders as for any other caller. A preset slot's
// message rewrites all six slots at once; ApplyMessages takes a whole batch of them for one.
void ApplyMessage(Synth& synth, const EngineMessage& message);

// Applies the messages that `count` packed words hold, in order, skipping words of no known kind;
// the preset slots' messages among them are put into the slots together once the rest are
// applied (no message reads the slots, so the order is kept as far as anything can tell).
// Allocates nothing.
void ApplyMessages(Synth& synth, const std::uint64_t* words, std::size_t count);

// Every value of the document `synth` holds (lanes, step count, speed, keyboard settings) as the
// messages that make another copy match it whole.
void ForEachDocumentMessage(Synth& synth, const std::function<void(const EngineMessage&)>& post);

// The six preset slots as the messages that make another copy's slots match them whole: every
// value of a stored slot, then its step count; an empty slot as emptied. At most
// kPresetMessageCount messages.
void ForEachPresetMessage(Synth& synth, const std::function<void(const EngineMessage&)>& post);
inline constexpr std::size_t kPresetMessageCount = kPresetSlots * (kLaneCount * kSteps + 1);

// Calls `post` with a message for every edit and gesture made on `model` from now on, for as long
// as `model` lives. The caller owns whatever `post` refers to and must outlive the model.
void ConnectModelMessages(Synth& model, std::function<void(const EngineMessage&)> post);

// Calls `post` for every change of `model`'s preset slots from now on (a store, an undone store,
// an opened file's slots): the values that changed, then the slot's step count. Changes that
// arrived as messages are posted too, so a caller that must not echo them drops what comes while
// it applies them.
void ConnectPresetMessages(Synth& model, std::function<void(const EngineMessage&)> post);

// What `synth` shows of its playing now, meters left out; `view.meters` is not touched.
void CaptureShown(Synth& synth, EngineView& view);
// True when the two show the same position, lit steps, markers, shapes, outside source and
// MIDI box.
bool SameShown(const EngineView& a, const EngineView& b);
// Brings what `model` shows of its playing in line with `view`, firing the model's own signals
// for what changed, so that the windows repaint only that.
void ShowView(Synth& model, const EngineView& view);

}  // namespace gridlume
