// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/offline_sound_device.h"

namespace gridlume {

// Keeps two buffers as flags in memory: opening sets them, an accepted write is counted, kept and
// published to the mixer, and Render draws samples from that mixer. Play and WriteWave refuse a
// buffer until it has been created.
Status OfflineSoundDevice::InitSound() {
    if (Status opened = OpenDevice(); !opened.ok()) return opened;
    for (int index = 0; index < 2; ++index) {
        if (Status created = CreateBuffer(index); !created.ok()) {
            // If buffer 1 is refused, buffer 0 and the device are still given back before the
            // failure is returned.
            ReleaseSound();
            return created;
        }
    }
    return Success();
}

Status OfflineSoundDevice::OpenDevice() {
    device_open_ = true;
    return Success();
}

Status OfflineSoundDevice::CreateBuffer(int index) {
    buffers_[index] = true;
    return Success();
}

Status OfflineSoundDevice::Play(int buffer) {
    if (buffer != 0 && buffer != 1) return Failure("no such buffer");
    if (!buffers_[buffer]) return Failure("the buffer does not exist");
    mixer_.SetPlaying(buffer, true);
    return Success();
}

bool OfflineSoundDevice::WriteWave(int index, const WaveTable& table) {
    if (index != 0 && index != 1) return false;
    if (!buffers_[index]) return false;
    // Refused writes have returned by now, so they change neither the count nor the kept table.
    ++writes_[index];
    last_[index] = table;
    mixer_.Publish(index, table);
    return true;
}

void OfflineSoundDevice::ReleaseSound() {
    for (int index = 0; index < 2; ++index) {
        // The flags let this run after a partial opening.
        if (buffers_[index]) ReleaseBuffer(index);
    }
    if (device_open_) ReleaseDevice();
}

void OfflineSoundDevice::ReleaseBuffer(int index) {
    mixer_.SetPlaying(index, false);
    buffers_[index] = false;
}

void OfflineSoundDevice::ReleaseDevice() {
    device_open_ = false;
}

std::vector<std::int16_t> OfflineSoundDevice::Render(int frames, int rate) {
    // Without the check, -1 frames would convert to a huge size.
    std::vector<std::int16_t> out(frames > 0 ? static_cast<std::size_t>(frames) : 0);
    mixer_.Render(out.data(), static_cast<int>(out.size()), rate);
    return out;
}

}  // namespace gridlume
