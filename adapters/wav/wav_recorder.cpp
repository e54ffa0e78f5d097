// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/wav/wav_recorder.h"

#include <array>

namespace gridlume {

namespace {

// Moves samples from the ring into a WAV file on a thread of its own. Start opens the file and
// arms the ring before that thread exists; the thread then alternates between emptying the ring
// and waiting. Stop disarms the ring, wakes and joins the thread, and only then reads the counts
// and commits, because the join is what makes the writer and `played_` readable without the mutex.
constexpr int kFallbackRate = 44100;  // only before the output has played a single period

}  // namespace

WavRecorder::WavRecorder(RecordingRing& ring, std::chrono::milliseconds drain_every)
    : ring_(ring), drain_every_(drain_every) {}

WavRecorder::~WavRecorder() {
    if (recording()) Stop();
}

Status WavRecorder::Start(const std::string& path) {
    if (recording()) return Failure{"a recording is already running"};
    rate_ = ring_.rate() > 0 ? ring_.rate() : kFallbackRate;
    if (Status opened = writer_.OpenNew(path, rate_); !opened.ok()) return opened;
    path_ = path;
    stopping_ = false;
    written_ = Success();
    played_ = 0;
    ring_.Discard();
    ring_.SetArmed(true);
    thread_ = std::thread([this] { DrainLoop(); });
    return Success();
}

RecordingSummary WavRecorder::Stop() {
    RecordingSummary summary;
    if (!recording()) return summary;
    ring_.SetArmed(false);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    summary.path = path_;
    summary.rate = rate_;
    summary.frames = writer_.frames();
    summary.played = played_;
    summary.lost = ring_.TakeLost();
    summary.written = written_;
    if (Status committed = writer_.Commit(); !committed.ok() && summary.written.ok()) {
        summary.written = committed;
    }
    return summary;
}

void WavRecorder::DrainOnce() {
    std::array<std::int16_t, 4096> block{};
    for (;;) {
        const std::size_t taken = ring_.Pop(block.data(), block.size());
        if (taken == 0) return;
        // Counted whatever the write's outcome: after a failed write the loop still empties the
        // ring, so `played_` grows while the file's frames stand still.
        played_ += static_cast<std::int64_t>(taken);
        if (Status written = writer_.Write(std::span<const std::int16_t>(block.data(), taken));
            !written.ok()) {
            const std::lock_guard lock(mutex_);
            if (written_.ok()) written_ = std::move(written);
        }
    }
}

void WavRecorder::DrainLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        DrainOnce();
        lock.lock();
        // The predicate is tested before sleeping, so a stop set during the unlocked drain ends
        // the wait at once.
        wake_.wait_for(lock, drain_every_, [this] { return stopping_; });
    }
    lock.unlock();
    // What the audio thread pushed before it saw the ring disarmed.
    DrainOnce();
}

}  // namespace gridlume
