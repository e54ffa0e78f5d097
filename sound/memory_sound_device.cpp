// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/memory_sound_device.h"

namespace gridlume {

// Simulates the life of a two-buffer sound device in memory, logging each step and passing tables
// and play state to the mixer, which produces the samples. Opening must come first: writes and
// playback are refused for a buffer not marked as created. A buffer is marked only after its
// injected failure check, so a failure at buffer 1 releases buffer 0, then the device.
DeviceStatus MemorySoundDevice::InitSound() {
    log_.emplace_back("open device");
    if (fail_at_ == FailAt::OpenDevice) return DeviceStatus::Failure("no sound device (injected)");
    device_open_ = true;
    for (int index = 0; index < 2; ++index) {
        log_.push_back(index == 0 ? "create buffer 0" : "create buffer 1");
        const FailAt fails_here = index == 0 ? FailAt::Buffer0 : FailAt::Buffer1;
        if (fail_at_ == fails_here) {
            ReleaseSound();
            return DeviceStatus::Failure(index == 0 ? "buffer 0 could not be created (injected)"
                                                    : "buffer 1 could not be created (injected)");
        }
        buffers_[index] = true;
    }
    return DeviceStatus::Success();
}

DeviceStatus MemorySoundDevice::Play(int buffer) {
    if (buffer != 0 && buffer != 1) return DeviceStatus::Failure("no such buffer");
    log_.push_back(buffer == 0 ? "play 0" : "play 1");
    // Checked after logging but before the mixer is touched, so a failed start is still recorded
    // and the buffer stays as it was.
    if ((buffer == 0 && fail_at_ == FailAt::Play0) || (buffer == 1 && fail_at_ == FailAt::Play1)) {
        return DeviceStatus::Failure("playback could not be started (injected)");
    }
    if (!buffers_[buffer]) return DeviceStatus::Failure("the buffer does not exist");
    mixer_.SetPlaying(buffer, true);
    return DeviceStatus::Success();
}

bool MemorySoundDevice::WriteWave(int index, const WaveTable& table) {
    if (index != 0 && index != 1) return false;
    if (!buffers_[index]) return false;
    ++writes_[index];
    last_[index] = table;
    // Playback need not have started: the mixer takes the newest table at its next render.
    mixer_.Publish(index, table);
    return true;
}

void MemorySoundDevice::ReleaseSound() {
    for (int index = 0; index < 2; ++index) {
        // Skipping absent buffers makes a repeated release do nothing and log nothing.
        if (!buffers_[index]) continue;
        log_.push_back(index == 0 ? "release buffer 0" : "release buffer 1");
        mixer_.SetPlaying(index, false);
        buffers_[index] = false;
    }
    if (device_open_) {
        log_.emplace_back("release device");
        device_open_ = false;
    }
}

std::vector<std::int16_t> MemorySoundDevice::Render(int frames, int rate) {
    // A negative count becomes an empty result.
    std::vector<std::int16_t> out(frames > 0 ? static_cast<std::size_t>(frames) : 0);
    mixer_.Render(out.data(), static_cast<int>(out.size()), rate);
    return out;
}

}  // namespace gridlume
