// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/engine_host.h"

namespace gridlume {

namespace {

std::uint32_t Bits(const StepDisplay& display, bool (StepDisplay::*shown)(int) const) {
    std::uint32_t bits = 0;
    for (int step = 0; step < kSteps; ++step) {
        if ((display.*shown)(step)) bits |= std::uint32_t{1} << step;
    }
    return bits;
}

bool SameShown(const EngineView& a, const EngineView& b) {
    return a.stepno == b.stepno && a.lit == b.lit && a.markers == b.markers &&
           a.shape1 == b.shape1 && a.shape2 == b.shape2;
}

}  // namespace

Status EngineHost::StartUp() {
    const Status status = engine_.StartUp();
    PublishView();
    return status;
}

void EngineHost::Render(std::int16_t* out, int frames, int device_rate) {
    engine_.SetRate(device_rate);
    // Everything the windows sent since the last callback takes effect at its first frame.
    EngineMessage message;
    while (queue_.Pop(message)) Apply(message);
    engine_.Render(out, frames);
    PublishView();
}

void EngineHost::Apply(const EngineMessage& m) {
    Synth& synth = engine_.synth();
    switch (m.kind) {
        case EngineMessage::Kind::SetLane:
            if (m.a >= 0 && m.a < kLaneCount) synth.pattern().SetValue(static_cast<StepLane>(m.a), m.b, m.c);
            break;
        case EngineMessage::Kind::SetStepCount: synth.pattern().SetStepCount(m.a); break;
        case EngineMessage::Kind::SetSpeed: synth.transport().SetSpeed(m.a); break;
        case EngineMessage::Kind::Play: synth.transport().Play(); break;
        case EngineMessage::Kind::Stop: synth.transport().Stop(); break;
        case EngineMessage::Kind::SetKeySetting:
            if (m.a >= 0 && m.a < kKeySettingCount) {
                synth.keyboard_settings().SetValue(static_cast<KeySetting>(m.a), m.b);
            }
            break;
        case EngineMessage::Kind::PlayTone: synth.keyboard().PlayTone(m.a); break;
        case EngineMessage::Kind::PenPress: synth.envelope().RaiseToFloor(); break;
        case EngineMessage::Kind::PenRelease: synth.envelope().EndAttack(); break;
        case EngineMessage::Kind::AllNotesOff: synth.keyboard().AllNotesOff(); break;
    }
}

void EngineHost::PublishView() {
    Synth& synth = engine_.synth();
    EngineView now_shown;
    now_shown.stepno = synth.pattern().stepno();
    now_shown.lit = Bits(synth.transport().display(), &StepDisplay::lit);
    now_shown.markers = Bits(synth.transport().display(), &StepDisplay::marker_visible);
    now_shown.shape1 = synth.voice().shape1;
    now_shown.shape2 = synth.voice().shape2;
    const std::uint64_t serial = synth.meters().serial();
    if (serial == shown_meter_serial_ && SameShown(now_shown, shown_)) return;
    shown_meter_serial_ = serial;
    shown_ = now_shown;
    EngineView& back = views_.back();
    back.stepno = now_shown.stepno;
    back.lit = now_shown.lit;
    back.markers = now_shown.markers;
    back.shape1 = now_shown.shape1;
    back.shape2 = now_shown.shape2;
    back.meters = synth.meters();
    views_.Publish();
}

EngineLink::EngineLink(Synth& model, EngineHost& host) : model_(model), host_(host) {
    using Kind = EngineMessage::Kind;
    model.pattern().lane_changed.Connect([this](StepLane lane, int step, std::int16_t value) {
        Post({Kind::SetLane, static_cast<std::int16_t>(lane), static_cast<std::int16_t>(step),
              value});
    });
    model.pattern().step_count_changed.Connect(
        [this](std::int16_t count) { Post({Kind::SetStepCount, count}); });
    model.transport().speed_changed.Connect(
        [this](int ms) { Post({Kind::SetSpeed, static_cast<std::int16_t>(ms)}); });
    model.transport().lamp_changed.Connect(
        [this](bool on) { Post({on ? Kind::Play : Kind::Stop}); });
    model.keyboard_settings().value_changed.Connect([this](KeySetting setting, std::int16_t value) {
        Post({Kind::SetKeySetting, static_cast<std::int16_t>(setting), value});
    });
    model.keyboard().tone_played.Connect([this](std::int16_t tone) { Post({Kind::PlayTone, tone}); });
    model.keyboard().notes_silenced.Connect([this] { Post({Kind::AllNotesOff}); });
    model.board().pressed.Connect([this] { Post({Kind::PenPress}); });
    model.board().released.Connect([this] { Post({Kind::PenRelease}); });
}

void EngineLink::Post(const EngineMessage& message) {
    if (behind_) return;  // the whole document goes again once the engine has caught up
    if (!host_.Post(message)) behind_ = true;
}

void EngineLink::PostDocument() {
    using Kind = EngineMessage::Kind;
    behind_ = false;
    for (StepLane lane : kAllLanes) {
        for (int step = 0; step < kSteps; ++step) {
            Post({Kind::SetLane, static_cast<std::int16_t>(lane), static_cast<std::int16_t>(step),
                  model_.pattern().Value(lane, step)});
        }
    }
    Post({Kind::SetStepCount, model_.pattern().step_count()});
    Post({Kind::SetSpeed, static_cast<std::int16_t>(model_.transport().speed())});
    for (int setting = 0; setting < kKeySettingCount; ++setting) {
        Post({Kind::SetKeySetting, static_cast<std::int16_t>(setting),
              model_.keyboard_settings().Value(static_cast<KeySetting>(setting))});
    }
}

bool EngineLink::ShowEngine() {
    if (!host_.TakeView()) return false;
    const EngineView& view = host_.view();
    StepDisplay& display = model_.transport().display();
    for (int step = 0; step < kSteps; ++step) {
        const bool lit = (view.lit >> step) & 1U;
        if (display.lit(step) != lit) display.SetLit(step, lit);
        const bool marked = (view.markers >> step) & 1U;
        if (display.marker_visible(step) != marked) display.SetMarker(step, marked);
    }
    if (model_.pattern().stepno() != view.stepno) model_.pattern().set_stepno(view.stepno);
    VoiceState& voice = model_.voice();
    if (voice.shape1 != view.shape1 || voice.shape2 != view.shape2) {
        voice.shape1 = view.shape1;
        voice.shape2 = view.shape2;
        model_.envelope().note_triggered.Emit();
    }
    if (model_.meters().serial() != view.meters.serial()) model_.meters() = view.meters;
    return true;
}

}  // namespace gridlume
