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
// plays the LoopMixer. Initialises SDL_INIT_AUDIO only.
// Every member is UI thread only unless it says otherwise.
class SdlSoundDevice final : public SoundDevice {
public:
    explicit SdlSoundDevice(int period_frames = 256);
    ~SdlSoundDevice() override;

    DeviceStatus InitSound() override;
    DeviceStatus Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    void ReleaseSound() override;
    // Polls the device's status; reports a loss once.
    std::optional<std::string> TakeLossReport() override;

    int device_rate() const { return device_rate_; }
    int period_frames() const { return obtained_period_; }
    // Any thread: a snapshot of the callback's figures.
    CallbackStats stats() const;

private:
    static void Callback(void* self, std::uint8_t* stream, int length);
    void Render(std::uint8_t* stream, int length);

    int requested_period_;
    int obtained_period_ = 0;
    int device_rate_ = 0;
    std::uint32_t device_id_ = 0;
    bool subsystem_ = false;
    bool buffers_[2] = {false, false};
    bool loss_reported_ = false;
    LoopMixer mixer_;
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<std::uint64_t> longest_callback_ns_{0};
    std::atomic<std::uint64_t> longest_gap_ns_{0};
    std::uint64_t last_start_ns_ = 0;  // audio thread only
};

}  // namespace gridlume
