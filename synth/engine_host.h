// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/spsc_ring.h"
#include "sound/frame_source.h"
#include "sound/meters.h"
#include "synth/document_messages.h"
#include "synth/engine.h"

namespace gridlume {

// The engine as the live outputs run it: on the audio thread, fed by the windows through a
// lock-free queue of messages applied at the start of each callback, and showing what it plays
// through a lock-free triple buffer that the UI reads at the screen's pace.
class EngineHost final : public FrameSource {
public:
    static constexpr std::size_t kQueueCapacity = 8192;

    explicit EngineHost(int rate) : engine_(rate) {}

    // UI thread, before any output callback: the engine's own start-up.
    Status StartUp();

    // UI thread; lock-free. False when the queue is full and the message was not taken.
    bool Post(const EngineMessage& message) { return queue_.Push(message); }

    // Audio thread (FrameSource); lock-free, no allocation, no system call.
    void Render(std::int16_t* out, int frames, int device_rate) override;

    // UI thread: true when the engine has shown something new since the last call; it is then in
    // view().
    bool TakeView() { return views_.Take(); }
    const EngineView& view() const { return views_.front(); }

    // The engine itself, for the owner's thread while no callback can run (start-up, tests,
    // the recording tap).
    Engine& engine() { return engine_; }

private:
    void Apply(const EngineMessage& message);
    void PublishView();

    Engine engine_;
    SpscRing<EngineMessage, kQueueCapacity> queue_;
    TripleBuffer<EngineView> views_;
    // What was last published, to publish only what changed; audio thread only.
    std::uint64_t shown_meter_serial_ = ~std::uint64_t{0};
    EngineView shown_{};
};

// Keeps `host`'s engine in step with `model`, the synth the windows edit and show: every edit of
// the model is posted as a message. Returns false from `behind()` once a message did not fit; the
// caller then posts the whole document again with PostDocument when the engine has caught up.
// UI thread only.
class EngineLink {
public:
    EngineLink(Synth& model, EngineHost& host);

    // Posts every value of the document the model holds, so that the engine matches it whole.
    void PostDocument();
    // Brings the model's view of what plays up to date with the engine's newest view, if there is
    // one; true when there was.
    bool ShowEngine();
    bool behind() const { return behind_; }

private:
    void Post(const EngineMessage& message);

    Synth& model_;
    EngineHost& host_;
    bool behind_ = false;
};

}  // namespace gridlume
