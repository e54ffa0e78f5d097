// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sound/output_stream.h"
#include "sound/render_source.h"
#include "sound/sound_device.h"

namespace gridlume {

// A sound output that survives its server: it plays through one OutputStream at a time, and
// when that connection is lost it reopens a new one in the background every `retry` until one
// answers, playing on from the current tables. Nothing on the UI thread waits for a server:
// reopening happens on a thread of its own, and releasing waits at most `close_limit` before it
// gives up on a server that has stopped answering.
// Every member is UI thread only unless it says otherwise.
class ReconnectingSoundDevice : public SoundDevice {
  public:
    explicit ReconnectingSoundDevice(
        StreamOpener open, std::chrono::milliseconds retry = std::chrono::seconds(1),
        std::chrono::milliseconds close_limit = std::chrono::seconds(1));
    ~ReconnectingSoundDevice() override;

    ReconnectingSoundDevice(const ReconnectingSoundDevice&) = delete;
    ReconnectingSoundDevice& operator=(const ReconnectingSoundDevice&) = delete;

    // Opens the first connection, waiting for it (the opener bounds that wait).
    Status InitSound() override;
    // The connection starts calling back with the first buffer that plays.
    Status Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    void ReleaseSound() override;
    // Finds a lost connection, hands it to the background to close and starts reopening. Each
    // loss is reported once.
    std::optional<std::string> TakeLossReport() override;
    // True once after each loss, when a new connection plays.
    bool TakeReturnReport() override;
    std::string Describe() const override;
    std::vector<std::string> TakeNotes() override {
        return stream_ ? stream_->TakeNotes() : std::vector<std::string>{};
    }
    // The engine stays with the source every connection plays, so it runs on across a loss.
    bool SetFrameSource(FrameSource* source) override {
        source_->SetFrameSource(source);
        return true;
    }
    // The tap sits in the mixer every connection plays, so a recording runs on across a loss.
    bool SetRecordingTap(RecordingRing* tap) override {
        source_->mixer().SetRecordingTap(tap);
        return true;
    }

    // Every connection plays through the one mixer, so the choice outlives a loss.
    void SetRateConversion(RateConversion conversion) override {
        source_->mixer().SetConversion(conversion);
    }

    // The playing connection's figures, or the last one's once released; 0 before the first
    // connection and while the output is lost.
    int device_rate() const { return rate_; }
    int period_frames() const { return period_; }
    // Any thread: a snapshot of the callback's figures, over every connection so far.
    CallbackStats stats() const { return source_->stats(); }
    // Any thread; see RenderSource.
    void ArmOnsetProbe() { source_->ArmOnsetProbe(); }
    std::uint64_t onset_ns() const { return source_->onset_ns(); }

  private:
    class Reopener;

    void Install(std::shared_ptr<OutputStream> stream);

    StreamOpener open_;
    std::chrono::milliseconds retry_;
    std::chrono::milliseconds close_limit_;
    std::shared_ptr<RenderSource> source_;
    std::shared_ptr<OutputStream> stream_;
    std::shared_ptr<Reopener> reopener_;
    bool buffers_[2] = {false, false};
    // Connections that take their tables start with none; the newest ones are kept here to give
    // a new connection after a loss.
    bool streams_take_tables_ = false;
    std::optional<WaveTable> newest_[2];
    bool running_ = false;
    int rate_ = 0;
    int period_ = 0;
};

}  // namespace gridlume
