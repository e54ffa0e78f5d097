// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "sound/loop_mixer.h"
#include "sound/sound_device.h"

struct _jack_client;
struct _jack_port;

namespace gridlume {

// The sound output as a JACK client named "Gridlume Synth" with one output port, "out", that
// plays the LoopMixer at the server's rate and period. The client never starts a server of its
// own, and libjack's messages are kept off the terminal: failures come back as reasons.
// Every member is UI thread only unless it says otherwise.
class JackSoundDevice final : public SoundDevice {
  public:
    // `connect_playback`: connect the port to the first two physical playback ports when the
    // output starts.
    explicit JackSoundDevice(bool connect_playback);
    ~JackSoundDevice() override;

    JackSoundDevice(const JackSoundDevice&) = delete;
    JackSoundDevice& operator=(const JackSoundDevice&) = delete;

    DeviceStatus InitSound() override;
    // The client is activated (and connected) with the first buffer that plays.
    DeviceStatus Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    // Buffer 0, buffer 1, then the client. A client whose server has gone is not waited on.
    void ReleaseSound() override;
    // The server's shutdown notice, once.
    std::optional<std::string> TakeLossReport() override;
    bool SetRecordingTap(RecordingRing* tap) override {
        mixer_.SetRecordingTap(tap);
        return true;
    }

    // The full name of the output port, e.g. "Gridlume Synth:out"; empty before InitSound.
    std::string port_name() const;
    // Any thread: the rate the process callback renders at.
    int sample_rate() const { return rate_.load(std::memory_order_relaxed); }

  private:
    // The callbacks JACK calls on its own threads.
    friend struct JackCallbacks;

    void ConnectPlayback();

    bool connect_playback_;
    _jack_client* client_ = nullptr;
    _jack_port* port_ = nullptr;
    bool buffers_[2] = {false, false};
    bool active_ = false;
    bool loss_reported_ = false;
    LoopMixer mixer_;
    std::atomic<int> rate_{0};
    // Written once by ServerGone before `lost_` is set; read by the UI thread after.
    std::array<char, 160> loss_reason_{};
    std::atomic<bool> lost_{false};
};

}  // namespace gridlume
