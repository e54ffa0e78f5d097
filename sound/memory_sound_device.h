// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/loop_mixer.h"
#include "sound/sound_device.h"

namespace gridlume {

// A sound device in memory for tests: records every call, can be made to fail at any step of
// opening, and renders what a listener would hear through the same LoopMixer the real backend
// uses, deterministically. The log holds opening, playing and releasing, not the table writes
// (those are counted); a release is logged only for what exists.
// UI thread only (the test's thread).
class MemorySoundDevice final : public SoundDevice {
public:
    enum class FailAt { Nothing, OpenDevice, Buffer0, Buffer1, Play0, Play1 };

    explicit MemorySoundDevice(FailAt fail_at = FailAt::Nothing) : fail_at_(fail_at) {}

    DeviceStatus InitSound() override;
    DeviceStatus Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    void ReleaseSound() override;
    bool SetRecordingTap(RecordingRing* tap) override {
        mixer_.SetRecordingTap(tap);
        return true;
    }

    // Renders `frames` output samples at `rate` (default: the buffers' own rate, one output
    // sample per buffer byte) from the current position on.
    std::vector<std::int16_t> Render(int frames, int rate = kTableRate);

    // Every call in order, e.g. "open device", "create buffer 0", "play 1", "release device".
    const std::vector<std::string>& log() const { return log_; }
    int write_count(int index) const { return index == 0 || index == 1 ? writes_[index] : 0; }
    const WaveTable& last_written(int index) const { return last_[index == 1 ? 1 : 0]; }
    bool device_open() const { return device_open_; }
    bool buffer_exists(int index) const { return buffers_[index == 1 ? 1 : 0]; }

private:
    FailAt fail_at_;
    LoopMixer mixer_;
    std::vector<std::string> log_;
    bool device_open_ = false;
    bool buffers_[2] = {false, false};
    int writes_[2] = {0, 0};
    WaveTable last_[2] = {};
};

}  // namespace gridlume
