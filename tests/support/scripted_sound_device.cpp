// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_sound_device.h"

namespace gridlume::testing {

// Each override logs its step first, then either returns the injected failure or hands over to
// OfflineSoundDevice, so a refused step still appears in the log but never reaches the base class.
Status ScriptedSoundDevice::OpenDevice() {
    log_.emplace_back("open device");
    if (fail_at_ == FailAt::OpenDevice) return Failure("no sound device (injected)");
    return OfflineSoundDevice::OpenDevice();
}

Status ScriptedSoundDevice::CreateBuffer(int index) {
    log_.push_back("create buffer " + std::to_string(index));
    // Index 0 is matched against Buffer0 and every other index against Buffer1.
    if (fail_at_ == (index == 0 ? FailAt::Buffer0 : FailAt::Buffer1)) {
        return Failure("buffer " + std::to_string(index) + " could not be created (injected)");
    }
    return OfflineSoundDevice::CreateBuffer(index);
}

Status ScriptedSoundDevice::Play(int buffer) {
    // Other buffer numbers go to the base class unlogged and cannot be refused here.
    if (buffer == 0 || buffer == 1) log_.push_back("play " + std::to_string(buffer));
    if ((buffer == 0 && fail_at_ == FailAt::Play0) || (buffer == 1 && fail_at_ == FailAt::Play1)) {
        return Failure("playback could not be started (injected)");
    }
    return OfflineSoundDevice::Play(buffer);
}

void ScriptedSoundDevice::ReleaseBuffer(int index) {
    // Releases have no injected failure, so the base class's release runs each time.
    log_.push_back("release buffer " + std::to_string(index));
    OfflineSoundDevice::ReleaseBuffer(index);
}

void ScriptedSoundDevice::ReleaseDevice() {
    log_.emplace_back("release device");
    OfflineSoundDevice::ReleaseDevice();
}

}  // namespace gridlume::testing
