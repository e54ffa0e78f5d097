// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/reconnecting_sound_device.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "sound/bounded_wait.h"

namespace gridlume {

// The background half of a reconnection: closes the lost connection, then tries the opener
// every `retry` until one answers or it is told to stop. Shared by the device and its thread,
// so that a thread stuck in a frozen server never touches a device that has gone.
class ReconnectingSoundDevice::Reopener {
  public:
    Reopener(StreamOpener open, std::shared_ptr<RenderSource> source,
             std::shared_ptr<OutputStream> lost, bool start, std::chrono::milliseconds retry)
        : open_(std::move(open)),
          source_(std::move(source)),
          lost_(std::move(lost)),
          start_(start),
          retry_(retry) {}

    static void Launch(const std::shared_ptr<Reopener>& self) {
        self->thread_ = std::thread([self] { self->Run(); });
    }

    // UI thread: the new connection, once; null until then.
    std::shared_ptr<OutputStream> TakeReady() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::move(ready_);
    }

    // Any thread but its own: ends the attempts and waits for the thread, which may be inside
    // an opener or a close (bounded by the caller).
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

  private:
    void Run() {
        lost_.reset();  // closes the connection that went away
        while (true) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return;
            }
            Result<std::unique_ptr<OutputStream>> stream = open_(source_);
            if (stream.ok() && (!start_ || (*stream)->Start().ok())) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return;  // the stream closes here, on this thread
                ready_ = std::move(stream).value();
                return;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, retry_, [this] { return stopping_; })) return;
        }
    }

    StreamOpener open_;
    std::shared_ptr<RenderSource> source_;
    std::shared_ptr<OutputStream> lost_;
    bool start_;
    std::chrono::milliseconds retry_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::shared_ptr<OutputStream> ready_;
};

ReconnectingSoundDevice::ReconnectingSoundDevice(StreamOpener open, std::chrono::milliseconds retry,
                                                 std::chrono::milliseconds close_limit)
    : open_(std::move(open)),
      retry_(retry),
      close_limit_(close_limit),
      source_(std::make_shared<RenderSource>()) {}

ReconnectingSoundDevice::~ReconnectingSoundDevice() {
    ReleaseSound();
}

Status ReconnectingSoundDevice::InitSound() {
    if (stream_) return Success();
    Result<std::unique_ptr<OutputStream>> stream = open_(source_);
    if (!stream.ok()) return Failure(stream.why());
    Install(std::move(stream).value());
    // The two buffers are the mixer's own memory; creating them cannot fail.
    buffers_[0] = true;
    buffers_[1] = true;
    return Success();
}

void ReconnectingSoundDevice::Install(std::shared_ptr<OutputStream> stream) {
    source_->ForgetLastCallback();
    stream_ = std::move(stream);
    rate_ = stream_->rate();
    period_ = stream_->period_frames();
    streams_take_tables_ = stream_->TakesTables();
    if (!streams_take_tables_) return;
    // What was written while the output was lost plays from the new connection's first tables.
    for (int index = 0; index < 2; ++index) {
        if (newest_[index]) stream_->WriteWave(index, *newest_[index]);
    }
}

Status ReconnectingSoundDevice::Play(int buffer) {
    if (buffer != 0 && buffer != 1) return Failure("no such sound buffer");
    if (!buffers_[buffer]) return Failure("the sound buffer does not exist");
    source_->mixer().SetPlaying(buffer, true);
    if (!running_ && stream_) {
        if (Status started = stream_->Start(); !started.ok()) return started;
        running_ = true;
    }
    return Success();
}

bool ReconnectingSoundDevice::WriteWave(int index, const WaveTable& table) {
    if (index != 0 && index != 1) return false;
    if (!buffers_[index]) return false;
    // Written while the output is lost too: a connection made later plays the newest tables.
    if (!streams_take_tables_) {
        source_->mixer().Publish(index, table);
        return true;
    }
    newest_[index] = table;
    if (stream_) stream_->WriteWave(index, table);
    return true;
}

void ReconnectingSoundDevice::ReleaseSound() {
    for (int index = 0; index < 2; ++index) {
        if (!buffers_[index]) continue;
        source_->mixer().SetPlaying(index, false);
        buffers_[index] = false;
    }
    if (!stream_ && !reopener_) return;
    // Whatever the closing thread needs it owns, so giving up on it leaves nothing dangling.
    RunWithin(
        [stream = std::move(stream_), reopener = std::move(reopener_)]() mutable {
            if (reopener) reopener->Stop();
            reopener.reset();
            stream.reset();
        },
        close_limit_);
    stream_.reset();
    reopener_.reset();
    running_ = false;
    // rate_ and period_ stay: what was played (a recording of it, say) is still described by them.
}

std::optional<std::string> ReconnectingSoundDevice::TakeLossReport() {
    if (!stream_ || !stream_->Lost()) return std::nullopt;
    reopener_ = std::make_shared<Reopener>(open_, source_, std::move(stream_), running_, retry_);
    Reopener::Launch(reopener_);
    stream_.reset();
    rate_ = 0;
    period_ = 0;
    return std::string("its device or sound server went away");
}

bool ReconnectingSoundDevice::TakeReturnReport() {
    if (!reopener_) return false;
    std::shared_ptr<OutputStream> ready = reopener_->TakeReady();
    if (!ready) return false;
    reopener_->Stop();  // its thread has already returned
    reopener_.reset();
    Install(std::move(ready));
    return true;
}

std::string ReconnectingSoundDevice::Describe() const {
    std::string line = stream_ ? stream_->Describe() : "the sound output is closed";
    const CallbackStats figures = source_->stats();
    if (figures.periods == 0) return line;
    char tail[160];
    const double period_ms = rate_ > 0 ? 1000.0 * period_ / rate_ : 0.0;
    std::snprintf(tail, sizeof tail,
                  "; callback so far: %llu periods, longest %.0f us, longest gap %.2f ms",
                  static_cast<unsigned long long>(figures.periods),
                  figures.longest_callback_ns / 1e3, figures.longest_gap_ns / 1e6);
    line += tail;
    if (period_ms > 0) {
        std::snprintf(tail, sizeof tail, " (%.1f periods)",
                      figures.longest_gap_ns / 1e6 / period_ms);
        line += tail;
    }
    return line;
}

}  // namespace gridlume
