// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/spsc_ring.h"
#include "sound/frame_source.h"
#include "sound/meters.h"
#include "synth/engine.h"

namespace gridlume {

// One edit or gesture of the windows, as the engine applies it at the start of a callback.
struct EngineMessage {
    enum class Kind : std::uint8_t {
        SetLane,         // a = lane, b = step, c = value
        SetStepCount,    // a = count
        SetSpeed,        // a = ms per step
        Play,
        Stop,
        SetKeySetting,   // a = setting, b = value
        PlayTone,        // a = tone: a key's or a MIDI note's
        PenPress,        // the drawing board pressed: a resting voice rises to its floor
        PenRelease,      // the pen lifted: a rising attack ends
        AllNotesOff,     // the sounding note ends at once
    };
    Kind kind = Kind::Play;
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int16_t c = 0;
};

// What the windows show of the engine: the play position, the lit steps and marker lines, the
// selected wave shapes and the meter frame, as one whole.
struct EngineView {
    std::int16_t stepno = 0;
    std::uint32_t lit = 0;      // bit k: step k's indicator box is red
    std::uint32_t markers = 0;  // bit k: step k's marker line is shown
    std::int16_t shape1 = 0;
    std::int16_t shape2 = 0;
    MeterFrame meters;
};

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
