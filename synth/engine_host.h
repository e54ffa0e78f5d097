// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/spsc_ring.h"
#include "keyboard/midi_notes.h"
#include "sequencer/outside_clock.h"
#include "sound/frame_source.h"
#include "sound/meters.h"
#include "synth/document_messages.h"
#include "synth/engine.h"

namespace gridlume {

// Who sets the steps' pace: the sequencer's own speed, a JACK transport's bars and beats, or MIDI
// clock.
enum class SyncSource : std::uint8_t { Own, JackTransport, MidiClock };

inline constexpr std::uint8_t kNoticeNoTimebaseMaster = 1;
inline constexpr std::uint8_t kNoticeClockLost = 2;

// One MIDI byte the engine sends, at its frame.
struct OutgoingMidi {
    std::int64_t frame;
    std::uint8_t byte;
};

// A MIDI message as it crossed from the MIDI library's thread, with the steady-clock time at
// which it arrived there.
struct StampedMidi {
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t size = 0;
    std::uint64_t arrived_ns = 0;
};

// The engine as the live outputs run it: on the audio thread, fed by the windows through a
// lock-free queue of messages applied at the start of each callback, and showing what it plays
// through a lock-free triple buffer that the UI reads at the screen's pace.
// MIDI reaches it either in the output's own callback (TakeMidi, at the event's frame) or from a
// MIDI library's thread through a second lock-free queue (Receive), applied at the start of the
// next callback.
class EngineHost final : public FrameSource, public MidiReceiver {
  public:
    static constexpr std::size_t kQueueCapacity = 8192;
    static constexpr std::size_t kMidiQueueCapacity = 1024;

    explicit EngineHost(int rate) : engine_(rate) {}

    // UI thread, before any output callback: the MIDI note that plays tone 1.
    void SetMidiBase(int base) { midi_base_ = base; }

    // UI thread, before any output callback: the engine's own start-up.
    Status StartUp();

    // UI thread; lock-free. False when the queue is full and the message was not taken. A
    // resting output is woken: one write of an eventfd.
    bool Post(const EngineMessage& message) {
        if (!queue_.Push(message)) return false;
        rest_wake_.Posted();
        return true;
    }

    // UI thread, before any output callback: who paces the steps, how long a step is on an
    // outside source's beats, and whether MIDI clock goes out at the sequencer's own speed.
    void SetSync(SyncSource source, StepLength length, bool send_clock);
    SyncSource sync_source() const { return sync_; }

    // Audio thread (FrameSource); lock-free, no allocation, no system call.
    void Render(std::int16_t* out, int frames, int device_rate) override;
    // Audio thread (FrameSource); lock-free, no allocation, no system call. At rest once the
    // output has been exact silence for kSilenceBeforeRestMs and nothing runs on frames: the steps
    // stopped and led by nobody else, no attack or decay, a generator whose passes repeat silent
    // tables, a mixer whose conversion holds only silence, no recording, nothing posted.
    bool TryRest() override;
    RestWake* rest_wake() override { return &rest_wake_; }
    // Audio thread (FrameSource): a MIDI message heard from the frame where the next Render
    // starts, notes and clock alike. Lock-free, no allocation, no system call.
    void TakeMidi(const std::uint8_t* bytes, std::size_t size) override;

    // The one thread of a MIDI library's (MidiReceiver); lock-free. The message is stamped with
    // its arrival and heard from the start of the next callback. False when the queue is full
    // and the message is dropped.
    bool Receive(const std::uint8_t* bytes, std::size_t size) override;
    // Any thread: messages Receive dropped because the queue was full.
    std::uint64_t midi_dropped() const { return midi_dropped_.load(std::memory_order_relaxed); }
    // Any thread: the arrival stamp of the last message Receive handed to the engine, for
    // measuring the hand-off; 0 before the first.
    std::uint64_t last_midi_arrival_ns() const {
        return last_midi_arrival_ns_.load(std::memory_order_relaxed);
    }

    // Audio thread, at the start of a period, before its frames are rendered; lock-free. The
    // transport as the output read it there; its frame is the engine's next.
    void ReadTransport(TransportReading reading);
    // Audio thread, between two Render calls: a MIDI message heard at the frame where the next
    // Render starts; clock messages are followed under SyncSource::MidiClock, others ignored here.
    void TakeClock(const std::uint8_t* bytes, std::size_t size);
    // Audio thread: the frame the next Render starts on.
    std::int64_t frame() const { return engine_.frame(); }
    // Audio thread, after the period's frames: the clock bytes sent during them, their frames
    // counted from `period_start` (the engine's frame before the period). Emptied by the call.
    template <typename Write>
    void TakeOutgoing(std::int64_t period_start, Write&& write) {
        for (int i = 0; i < outgoing_count_; ++i) {
            write(static_cast<int>(outgoing_[i].frame - period_start), outgoing_[i].byte);
        }
        outgoing_count_ = 0;
    }
    static constexpr int kPeriodMessages = 256;

    // UI thread: true when the engine has shown something new since the last call; it is then in
    // view().
    bool TakeView() { return views_.Take(); }
    // Any thread: whether the engine has shown something that TakeView has not taken yet.
    bool HasNewView() const { return views_.Fresh(); }
    const EngineView& view() const { return views_.front(); }

    // The engine itself, for the owner's thread while no callback can run (start-up, tests,
    // the recording tap).
    Engine& engine() { return engine_; }

  private:
    bool AtRest();
    void Apply(const EngineMessage& message);
    void PublishView();
    // Renders up to frame `to`, playing the followed steps at their frames on the way.
    void RenderTo(std::int16_t*& out, std::int64_t to);
    void Outside(OutsideChange change, std::int64_t frame);
    void Send(std::int64_t frame, std::uint8_t byte);
    double FramesPerPulse() const;
    // Whether an outside source places the steps now.
    bool Led() const;

    SyncSource sync_ = SyncSource::Own;
    StepLength step_length_ = StepLength::Sixteenth;
    bool send_clock_ = false;
    TransportFollower transport_follower_{44100};
    MidiClockFollower clock_follower_{44100};
    FollowedSteps followed_;
    std::uint8_t notices_ = 0;
    bool was_playing_ = false;  // the sequencer's own play, for the clock it sends
    int pulse_speed_ = 0;
    ClockPulses pulses_;
    std::array<OutgoingMidi, kPeriodMessages> outgoing_{};
    int outgoing_count_ = 0;

    Engine engine_;
    // Frames of exact silence the engine has rendered last, in a row; audio thread only.
    std::int64_t silent_frames_ = 0;
    RestWake rest_wake_;
    SpscRing<EngineMessage, kQueueCapacity> queue_;
    SpscRing<StampedMidi, kMidiQueueCapacity> midi_queue_;
    std::atomic<std::uint64_t> midi_dropped_{0};
    std::atomic<std::uint64_t> last_midi_arrival_ns_{0};
    int midi_base_ = 48;
    // Grows with every MIDI message that moved the box; audio thread only.
    std::uint32_t midi_box_serial_ = 0;
    TripleBuffer<EngineView> views_;
    // What was last published, to publish only what changed; audio thread only.
    std::uint64_t shown_meter_serial_ = ~std::uint64_t{0};
    EngineView shown_{};
};

// Keeps `host`'s engine in step with `model`, the synth the windows edit and show: every edit of
// the model is posted as a message. Returns false from `behind()` once a message did not fit; the
// caller then posts the whole document again with PostDocument when the engine has caught up;
// `fell_behind`, when given, is called each time that starts.
// UI thread only.
class EngineLink {
  public:
    EngineLink(Synth& model, EngineHost& host, std::function<void()> fell_behind = {});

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
    std::function<void()> fell_behind_;
    bool behind_ = false;
    std::uint32_t shown_midi_box_serial_ = 0;
};

}  // namespace gridlume
