// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/document_messages.h"

#include <memory>
#include <utility>

namespace gridlume {

namespace {

// Bit k of the result is what `shown` answers for step k, so steps 0 and 3 alone give 9. The
// member pointer lets CaptureShown read the lit boxes and the marker lines with one loop. The
// 32-bit word suffices only while kSteps is at most 32.
std::uint32_t Bits(const StepDisplay& display, bool (StepDisplay::*shown)(int) const) {
    std::uint32_t bits = 0;
    for (int step = 0; step < kSteps; ++step) {
        if ((display.*shown)(step)) bits |= std::uint32_t{1} << step;
    }
    return bits;
}

// The cast to unsigned comes first so that a negative value stays within its 16 bits: -1 becomes
// 0xFFFF. Widened directly it would set all the upper bits too, and the OR in PackMessage would
// overwrite the kind and the fields above it.
std::uint64_t Field(std::int16_t value) {
    return static_cast<std::uint16_t>(value);
}

// Undoes Field: the shift brings the field down, the narrowing drops the fields above it, and the
// signed cast gives back the sign, so 0xFFFF is -1 again.
std::int16_t FieldAt(std::uint64_t word, int shift) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> shift));
}

bool IsPresetMessage(const EngineMessage& m) {
    return m.kind == EngineMessage::Kind::SetPresetValue ||
           m.kind == EngineMessage::Kind::SetPresetSlot;
}

// Puts one preset slot's message into `slots`, as the slots hold them for a pattern file.
void PutPresetMessage(PresetSlotSet& slots, const EngineMessage& m) {
    // The slot may come from a packed word, which can hold any 16-bit number, so one out of range
    // is ignored before it can index the array; the position is checked likewise further down.
    if (m.a < 0 || m.a >= kPresetSlots) return;
    std::optional<PresetSlot>& slot = slots[m.a];
    if (m.kind == EngineMessage::Kind::SetPresetSlot) {
        if (m.c == 0) {
            slot.reset();
            return;
        }
        // A slot not stored yet is created by whichever message reaches it first; an existing one
        // keeps its lanes and only its step count changes.
        if (!slot) slot.emplace();
        slot->step_count = m.b;
        return;
    }
    if (m.b < 0 || m.b >= kLaneCount * kSteps) return;
    if (!slot) slot.emplace();
    // The position is lane * kSteps + step, as PresetValueMessage builds it: if kSteps were 16, 35
    // would be lane 2, step 3.
    slot->lanes[m.b / kSteps][m.b % kSteps] = m.c;
}

EngineMessage PresetValueMessage(int slot, int lane, int step, std::int16_t value) {
    return {EngineMessage::Kind::SetPresetValue, static_cast<std::int16_t>(slot),
            static_cast<std::int16_t>(lane * kSteps + step), value};
}

// c alone tells a stored slot from an empty one. For an empty slot the count goes out as 0, and
// PutPresetMessage resets the slot without reading it.
EngineMessage PresetSlotMessage(int slot, const std::optional<PresetSlot>& contents) {
    return {EngineMessage::Kind::SetPresetSlot, static_cast<std::int16_t>(slot),
            contents ? contents->step_count : std::int16_t{0},
            static_cast<std::int16_t>(contents ? 1 : 0)};
}

}  // namespace

// The kind lands in bits 48 to 55, a in 32 to 47, b in 16 to 31 and c in 0 to 15. SetSpeed (2)
// with a = 125 packs to 0x0002007D00000000.
std::uint64_t PackMessage(const EngineMessage& m) {
    return (std::uint64_t{static_cast<std::uint8_t>(m.kind)} << 48) | (Field(m.a) << 32) |
           (Field(m.b) << 16) | Field(m.c);
}

std::optional<EngineMessage> UnpackMessage(std::uint64_t word) {
    // Everything above bit 47 is compared, so a word with anything set in its highest byte is
    // refused as well. The test has to come before the cast to Kind, and kKindCount has to grow
    // with the enum or new kinds would be dropped here.
    const std::uint64_t kind = word >> 48;
    if (kind >= static_cast<std::uint64_t>(EngineMessage::kKindCount)) return std::nullopt;
    return EngineMessage{static_cast<EngineMessage::Kind>(kind), FieldAt(word, 32),
                         FieldAt(word, 16), FieldAt(word, 0)};
}

void ApplyMessage(Synth& synth, const EngineMessage& m) {
    switch (m.kind) {
        case EngineMessage::Kind::SetLane:
            if (m.a >= 0 && m.a < kLaneCount) {
                synth.pattern().SetValue(static_cast<StepLane>(m.a), m.b, m.c);
            }
            break;
        case EngineMessage::Kind::SetStepCount:
            synth.pattern().SetStepCount(m.a);
            break;
        case EngineMessage::Kind::SetSpeed:
            synth.transport().SetSpeed(m.a);
            break;
        case EngineMessage::Kind::Play:
            synth.transport().Play();
            break;
        case EngineMessage::Kind::Stop:
            synth.transport().Stop();
            break;
        case EngineMessage::Kind::SetKeySetting:
            if (m.a >= 0 && m.a < kKeySettingCount) {
                synth.keyboard_settings().SetValue(static_cast<KeySetting>(m.a), m.b);
            }
            break;
        case EngineMessage::Kind::PlayTone:
            synth.keyboard().PlayTone(m.a);
            break;
        case EngineMessage::Kind::PenPress:
            synth.envelope().RaiseToFloor();
            break;
        case EngineMessage::Kind::PenRelease:
            synth.envelope().EndAttack();
            break;
        case EngineMessage::Kind::AllNotesOff:
            synth.keyboard().AllNotesOff();
            break;
        case EngineMessage::Kind::SetPresetValue:
        case EngineMessage::Kind::SetPresetSlot: {
            PresetSlotSet slots = synth.presets().Contents();
            PutPresetMessage(slots, m);
            synth.presets().Replace(slots);
            break;
        }
    }
}

void ApplyMessages(Synth& synth, const std::uint64_t* words, std::size_t count) {
    // Put together here and handed to the slots once: the slots take whole sets.
    PresetSlotSet slots;
    bool presets_changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<EngineMessage> message = UnpackMessage(words[i]);
        if (!message) continue;
        if (!IsPresetMessage(*message)) {
            ApplyMessage(synth, *message);
            continue;
        }
        // The contents are fetched only at the first preset message, so a batch without one leaves
        // the slots alone, and later messages build on the copy already changed instead of
        // reloading it.
        if (!presets_changed) slots = synth.presets().Contents();
        presets_changed = true;
        PutPresetMessage(slots, *message);
    }
    if (presets_changed) synth.presets().Replace(slots);
}

void ForEachDocumentMessage(Synth& synth, const std::function<void(const EngineMessage&)>& post) {
    using Kind = EngineMessage::Kind;
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            post({Kind::SetLane, static_cast<std::int16_t>(lane), static_cast<std::int16_t>(step),
                  synth.pattern().Value(lane, step)});
        }
    }
    post({Kind::SetStepCount, synth.pattern().step_count()});
    post({Kind::SetSpeed, static_cast<std::int16_t>(synth.transport().speed())});
    for (int setting = 0; setting < kKeySettingCount; ++setting) {
        post({Kind::SetKeySetting, static_cast<std::int16_t>(setting),
              synth.keyboard_settings().Value(static_cast<KeySetting>(setting))});
    }
}

void ForEachPresetMessage(Synth& synth, const std::function<void(const EngineMessage&)>& post) {
    const PresetSlotSet slots = synth.presets().Contents();
    for (int slot = 0; slot < kPresetSlots; ++slot) {
        if (slots[slot]) {
            for (int lane = 0; lane < kLaneCount; ++lane) {
                for (int step = 0; step < kSteps; ++step) {
                    post(PresetValueMessage(slot, lane, step, slots[slot]->lanes[lane][step]));
                }
            }
        }
        // Sent for each slot, stored or not: after the values it sets the step count, and alone,
        // with c = 0, it empties a slot the other copy may still hold.
        post(PresetSlotMessage(slot, slots[slot]));
    }
}

void ConnectModelMessages(Synth& model, std::function<void(const EngineMessage&)> post) {
    using Kind = EngineMessage::Kind;
    // Shared by every connection below; lives as long as the model's signals hold it.
    auto sink = std::make_shared<std::function<void(const EngineMessage&)>>(std::move(post));
    model.pattern().lane_changed.Connect([sink](StepLane lane, int step, std::int16_t value) {
        (*sink)({Kind::SetLane, static_cast<std::int16_t>(lane), static_cast<std::int16_t>(step),
                 value});
    });
    model.pattern().step_count_changed.Connect([sink](std::int16_t count) {
        (*sink)({Kind::SetStepCount, count});
    });
    model.transport().speed_changed.Connect([sink](int ms) {
        (*sink)({Kind::SetSpeed, static_cast<std::int16_t>(ms)});
    });
    model.transport().lamp_changed.Connect(
        [sink](bool on) { (*sink)({on ? Kind::Play : Kind::Stop}); });
    model.keyboard_settings().value_changed.Connect([sink](KeySetting setting, std::int16_t value) {
        (*sink)({Kind::SetKeySetting, static_cast<std::int16_t>(setting), value});
    });
    model.keyboard().tone_played.Connect([sink](std::int16_t tone) {
        (*sink)({Kind::PlayTone, tone});
    });
    model.keyboard().notes_silenced.Connect([sink] { (*sink)({Kind::AllNotesOff}); });
    model.board().pressed.Connect([sink] { (*sink)({Kind::PenPress}); });
    model.board().released.Connect([sink] { (*sink)({Kind::PenRelease}); });
}

void ConnectPresetMessages(Synth& model, std::function<void(const EngineMessage&)> post) {
    struct Known {
        std::function<void(const EngineMessage&)> post;
        PresetSlotSet slots;  // as the other copy holds them after every message so far
    };
    // Starts from the slots as they are now, so the other copy has to match them at this moment; a
    // difference that exists already is not sent until the value changes here.
    auto known = std::make_shared<Known>(Known{std::move(post), model.presets().Contents()});
    PresetSlots& presets = model.presets();
    presets.changed.Connect([known, &presets] {
        const PresetSlotSet now = presets.Contents();
        for (int slot = 0; slot < kPresetSlots; ++slot) {
            // The signal does not say which slot changed, so each is compared with what was last
            // sent, and an equal one costs no message.
            if (now[slot] == known->slots[slot]) continue;
            if (now[slot]) {
                // A slot stored for the first time goes whole; a stored one, what changed.
                const std::optional<PresetSlot>& before = known->slots[slot];
                for (int lane = 0; lane < kLaneCount; ++lane) {
                    for (int step = 0; step < kSteps; ++step) {
                        const std::int16_t value = now[slot]->lanes[lane][step];
                        if (!before || value != before->lanes[lane][step]) {
                            known->post(PresetValueMessage(slot, lane, step, value));
                        }
                    }
                }
            }
            known->post(PresetSlotMessage(slot, now[slot]));
        }
        // Updated once, after the loop, because `before` refers to the old contents while the
        // values are compared.
        known->slots = now;
    });
}

// Fills only the fields read straight from the synth's playing; the lamp, the notices, the outside
// lead and the keyboard box keep their old values until PublishView sets them.
void CaptureShown(Synth& synth, EngineView& view) {
    view.stepno = synth.pattern().stepno();
    view.lit = Bits(synth.transport().display(), &StepDisplay::lit);
    view.markers = Bits(synth.transport().display(), &StepDisplay::marker_visible);
    view.shape1 = synth.voice().shape1;
    view.shape2 = synth.voice().shape2;
}

// Leaves out the meters and midi_box_green. PublishView compares the meter serial by itself, and
// the box colour needs no test of its own because the box serial rises with each MIDI note action.
bool SameShown(const EngineView& a, const EngineView& b) {
    return a.stepno == b.stepno && a.lit == b.lit && a.markers == b.markers &&
           a.shape1 == b.shape1 && a.shape2 == b.shape2 && a.outside_notices == b.outside_notices &&
           a.led_from_outside == b.led_from_outside && a.lamp == b.lamp &&
           a.midi_box_serial == b.midi_box_serial;
}

void ShowView(Synth& model, const EngineView& view) {
    StepDisplay& display = model.transport().display();
    for (int step = 0; step < kSteps; ++step) {
        const bool lit = (view.lit >> step) & 1U;
        if (display.lit(step) != lit) display.SetLit(step, lit);
        const bool marked = (view.markers >> step) & 1U;
        if (display.marker_visible(step) != marked) display.SetMarker(step, marked);
    }
    if (model.pattern().stepno() != view.stepno) model.pattern().set_stepno(view.stepno);
    VoiceState& voice = model.voice();
    // The shapes are plain fields that tell nobody of a change, so the envelope's signal is fired
    // by hand, once, after both are written, and its listeners find the new pair.
    if (voice.shape1 != view.shape1 || voice.shape2 != view.shape2) {
        voice.shape1 = view.shape1;
        voice.shape2 = view.shape2;
        model.envelope().note_triggered.Emit();
    }
    if (model.meters().serial() != view.meters.serial()) model.meters() = view.meters;
}

}  // namespace gridlume
