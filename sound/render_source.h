// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/frame_source.h"
#include "sound/loop_mixer.h"

namespace gridlume {

// Health figures the audio callback keeps in atomics, for benchmarks and status lines.
struct CallbackStats {
    std::uint64_t periods = 0;
    // Frames rendered: a grown server buffer asks for many periods in one callback.
    std::uint64_t frames = 0;
    std::uint64_t longest_callback_ns = 0;
    std::uint64_t longest_gap_ns = 0;
};

// An output that takes its samples a chunk at a time and may hand the mixer its tables itself,
// each at the frame it belongs to (see RenderSource::RenderInChunks). Both members: the audio
// thread, holding the source; lock-free, no allocation, no system call.
class ChunkedOutput {
  public:
    // Before the chunk that starts `first_frame` frames into the period: publish into `mixer`
    // whatever tables are due by then. The output is then the mixer's one table writer.
    virtual void BeforeChunk(LoopMixer& mixer, int first_frame) = 0;
    // The chunk's `count` samples, which start `first_frame` frames into the period.
    virtual void TakeChunk(const std::int16_t* samples, int first_frame, int count) = 0;
    // With an engine, before the frames from `first_frame`: hand `engine` whatever the output
    // read that is due by then (MIDI events at their frames), and return how many of the next
    // `count` frames play before the next one is due (at least 1).
    virtual int BeforeEngineChunk(FrameSource& /*engine*/, int /*first_frame*/, int count) {
        return count;
    }

  protected:
    ~ChunkedOutput() = default;
};

// What every real output's callback plays: the engine's frames once it is given one, the two
// looping buffers until then, and the figures kept about the callback. It outlives any one
// connection to a sound server, so that a connection made after a loss plays on from the current
// tables and positions.
//
// Only one callback renders at a time. A connection that was given up on (its server froze while
// it closed) may still wake; it then finds the source taken and plays silence instead of racing
// the new connection for the mixer's positions.
class RenderSource {
  public:
    // UI thread; lock-free.
    LoopMixer& mixer() { return mixer_; }
    // UI thread, before the output starts; lock-free. From then on the callback plays what
    // `source` renders instead of the buffers, and a chunked output is not asked for tables. It
    // must outlive the last callback.
    void SetFrameSource(FrameSource* source) {
        // release: the source's construction is visible before the callback can reach it.
        frame_source_.store(source, std::memory_order_release);
    }

    // Audio thread; lock-free, no allocation, no system call. Fills `frames` mono signed 16-bit
    // samples at `device_rate`.
    void Render(std::int16_t* out, int frames, int device_rate);

    // The same for `frames` frames made kChunkFrames at a time, each chunk going to `output`,
    // which may publish tables before each one. While another connection's callback holds the
    // source, `output` is given silence and no chance to publish.
    void RenderInChunks(ChunkedOutput& output, int frames, int device_rate);
    // About 0.7 ms at 44100 Hz: a table published between chunks starts within that of its
    // frame, and a chunk fits on the stack.
    static constexpr int kChunkFrames = 32;

    // Any thread, before a new connection's first callback: the time since the previous
    // connection's last callback is not a gap of the new one. Also after a rest, which is no gap.
    void ForgetLastCallback();

    // Audio thread, between callbacks; lock-free, no allocation, no system call. True when the
    // engine is at rest and has armed its wake-up (see FrameSource::TryRest); false without an
    // engine, and while another connection's callback holds the source.
    bool TryRest();
    // UI thread, or the thread opening a connection: the engine's wake-up, or null when there is
    // no engine or it never rests.
    RestWake* rest_wake() const;

    // Any thread: a snapshot of the callback's figures.
    CallbackStats stats() const;
    // One thread at a time: the longest gap between two callbacks since the last call (or since
    // the first callback), in nanoseconds; 0 when none has ended since. Unlike the longest gap
    // of all, it tells of a late wake-up shorter than an earlier one.
    std::uint64_t TakeRecentLongestGapNs();

    // For latency measurements: after arming, the callback notes the steady-clock time at which
    // it returns the first period holding a sample that is not silence. Any thread.
    void ArmOnsetProbe();
    // That time in nanoseconds, or 0 while nothing audible has left the callback since arming.
    std::uint64_t onset_ns() const;

  private:
    // Takes the source for one callback and notes its start; false when another holds it.
    bool BeginCallback(std::uint64_t& start);
    // Notes the callback's figures and hands the source on.
    void EndCallback(std::uint64_t start, bool audible, int frames);
    // Whether the onset probe wants to know if `samples` are audible, and whether they are.
    bool Audible(const std::int16_t* samples, int count) const;

    // The engine's frames, or the mixer's while there is no engine.
    void Mix(std::int16_t* out, int frames, int device_rate);

    LoopMixer mixer_;
    std::atomic<FrameSource*> frame_source_{nullptr};
    std::atomic<bool> rendering_{false};
    std::atomic<bool> forget_last_{false};
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> longest_callback_ns_{0};
    std::atomic<std::uint64_t> longest_gap_ns_{0};
    std::atomic<std::uint64_t> recent_longest_gap_ns_{0};  // emptied by its reader
    std::atomic<bool> onset_armed_{false};
    std::atomic<std::uint64_t> onset_ns_{0};
    std::uint64_t last_start_ns_ = 0;  // owned by whichever callback holds `rendering_`
};

}  // namespace gridlume
