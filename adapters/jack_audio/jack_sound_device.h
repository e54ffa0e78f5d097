// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/loop_mixer.h"
#include "sound/sound_device.h"

struct _jack_client;
struct _jack_port;

namespace gridlume {

// The sound output as a JACK client named "Gridlume Synth" with one output port, "out", that
// plays the LoopMixer at the server's rate and period. The client never starts a server of its
// own, and libjack's messages are kept off the terminal: failures come back as reasons.
// A period of up to kLivePeriodFrames plays the tables as they stand when it starts, for a note's
// latency of one period. A longer one would hold a single snapshot for longer than a keyboard
// note sounds, so it plays the tables one period late instead, each from the frame it was
// written on. Either way the tables reach the mixer on JACK's process thread, which is the
// mixer's one writer.
// Every member is UI thread only unless it says otherwise.
class JackSoundDevice final : public SoundDevice {
  public:
    // `connect_playback`: connect the port to the first two physical playback ports when the
    // output starts.
    explicit JackSoundDevice(bool connect_playback);
    ~JackSoundDevice() override;

    JackSoundDevice(const JackSoundDevice&) = delete;
    JackSoundDevice& operator=(const JackSoundDevice&) = delete;

    Status InitSound() override;
    // The client is activated (and connected) with the first buffer that plays.
    Status Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    // Buffer 0, buffer 1, then the client. A client whose server has gone is not waited on.
    void ReleaseSound() override;
    // The server's shutdown notice, once.
    std::optional<std::string> TakeLossReport() override;
    bool SetRecordingTap(RecordingRing* tap) override {
        mixer_.SetRecordingTap(tap);
        return true;
    }

    void SetRateConversion(RateConversion conversion) override {
        mixer_.SetConversion(conversion);
    }

    // The full name of the output port, e.g. "Gridlume Synth:out"; empty before InitSound.
    std::string port_name() const;
    // Any thread: the rate the process callback renders at.
    int sample_rate() const { return rate_.load(std::memory_order_relaxed); }

    static constexpr std::uint32_t kLivePeriodFrames = 512;

  private:
    // The callbacks JACK calls on its own threads.
    friend struct JackCallbacks;

    // A table as the UI thread wrote it, with the server's frame time of the write.
    struct StampedTable {
        std::uint32_t stamp = 0;
        int buffer = 0;
        WaveTable table{};
    };
    // More than two periods of 16384 frames at 44100 Hz of writes, at two tables a pass and some
    // 1900 passes a second.
    static constexpr std::size_t kPendingTables = 4096;

    void ConnectPlayback();
    // Process thread: hands the mixer every waiting table written at or before frame `until`
    // (every one when `until` is empty), oldest first.
    void ApplyWritten(std::optional<std::uint32_t> until);

    bool connect_playback_;
    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    bool buffers_[2] = {false, false};
    bool active_ = false;
    bool loss_reported_ = false;
    LoopMixer mixer_;
    // Tables on their way from the UI thread to the process thread: a single-producer,
    // single-consumer ring, sized once. Counts only grow; the slot is the count modulo its size.
    std::vector<StampedTable> pending_;
    std::atomic<std::size_t> pending_head_{0};  // written by the UI thread
    std::atomic<std::size_t> pending_tail_{0};  // written by the process thread
    std::atomic<int> rate_{0};
    // Written once by ServerGone before `lost_` is set; read by the UI thread after.
    std::array<char, 160> loss_reason_{};
    std::atomic<bool> lost_{false};
};

}  // namespace gridlume
