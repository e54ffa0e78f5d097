// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/engine_host.h"

namespace gridlume {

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

void EngineHost::Apply(const EngineMessage& m) { ApplyMessage(engine_.synth(), m); }

void EngineHost::PublishView() {
    Synth& synth = engine_.synth();
    EngineView& back = views_.back();
    CaptureShown(synth, back);
    const std::uint64_t serial = synth.meters().serial();
    if (serial == shown_meter_serial_ && SameShown(back, shown_)) return;
    shown_meter_serial_ = serial;
    CaptureShown(synth, shown_);
    back.meters = synth.meters();
    views_.Publish();
}

EngineLink::EngineLink(Synth& model, EngineHost& host) : model_(model), host_(host) {
    ConnectModelMessages(model, [this](const EngineMessage& message) { Post(message); });
}

void EngineLink::Post(const EngineMessage& message) {
    if (behind_) return;  // the whole document goes again once the engine has caught up
    if (!host_.Post(message)) behind_ = true;
}

void EngineLink::PostDocument() {
    behind_ = false;
    ForEachDocumentMessage(model_, [this](const EngineMessage& message) { Post(message); });
}

bool EngineLink::ShowEngine() {
    if (!host_.TakeView()) return false;
    ShowView(model_, host_.view());
    return true;
}

}  // namespace gridlume
