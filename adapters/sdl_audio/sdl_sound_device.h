// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "sound/loop_mixer.h"
#include "sound/sound_device.h"

namespace gridlume {

// Health figures the audio callback keeps in atomics, for benchmarks and status lines.
struct CallbackStats {
    std::uint64_t periods = 0;
    std::uint64_t longest_callback_ns = 0;
    std::uint64_t longest_gap_ns = 0;
};

// The real sound output through SDL2's audio subsystem: one output device with a callback that
// plays the LoopMixer. Initialises SDL_INIT_AUDIO only. Asks for 44100 Hz signed 16-bit mono in
// periods of about `period_frames`, and takes whatever rate the device prefers instead.
// Every member is UI thread only unless it says otherwise.
class SdlSoundDevice final : public SoundDevice {
  public:
    explicit SdlSoundDevice(int period_frames = 256);
    ~SdlSoundDevice() override;

    SdlSoundDevice(const SdlSoundDevice&) = delete;
    SdlSoundDevice& operator=(const SdlSoundDevice&) = delete;

    // Failure reasons come from SDL_GetError.
    DeviceStatus InitSound() override;
    // The device starts running with the first buffer that plays.
    DeviceStatus Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    // Buffer 0, buffer 1, then the device (closing it waits for a running callback to end) and
    // the audio subsystem.
    void ReleaseSound() override;
    // Polls the device's status; reports a loss once.
    std::optional<std::string> TakeLossReport() override;
    bool SetRecordingTap(RecordingRing* tap) override {
        mixer_.SetRecordingTap(tap);
        return true;
    }

    int device_rate() const { return device_rate_; }
    int period_frames() const { return obtained_period_; }
    // Any thread: a snapshot of the callback's figures.
    CallbackStats stats() const;

    // For latency measurements: after arming, the callback notes the steady-clock time at which
    // it returns the first period holding a sample that is not silence. Any thread.
    void ArmOnsetProbe();
    // That time in nanoseconds, or 0 while nothing audible has left the callback since arming.
    std::uint64_t onset_ns() const;

  private:
    // Audio thread.
    static void Callback(void* self, std::uint8_t* stream, int length);
    void Render(std::uint8_t* stream, int length);

    int requested_period_;
    int obtained_period_ = 0;
    // Written before the device is first unpaused, read by the callback afterwards; SDL's device
    // lock taken by the unpause orders the two.
    int device_rate_ = 0;
    std::uint32_t device_id_ = 0;
    bool subsystem_ = false;
    bool buffers_[2] = {false, false};
    bool running_ = false;
    bool loss_reported_ = false;
    LoopMixer mixer_;
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<std::uint64_t> longest_callback_ns_{0};
    std::atomic<std::uint64_t> longest_gap_ns_{0};
    std::atomic<bool> onset_armed_{false};
    std::atomic<std::uint64_t> onset_ns_{0};
    std::uint64_t last_start_ns_ = 0;  // audio thread only
};

}  // namespace gridlume
