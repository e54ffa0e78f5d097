// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "sound/offline_sound_device.h"

namespace gridlume::testing {

// The offline device for checks of the start-up and shutdown order: logs every opening,
// playing and releasing step ("open device", "create buffer 0", "play 1", "release device"),
// and can be made to refuse any one step of opening or playing. A release is logged only for
// what exists.
class ScriptedSoundDevice final : public OfflineSoundDevice {
  public:
    enum class FailAt { Nothing, OpenDevice, Buffer0, Buffer1, Play0, Play1 };

    explicit ScriptedSoundDevice(FailAt fail_at = FailAt::Nothing) : fail_at_(fail_at) {}

    Status Play(int buffer) override;

    const std::vector<std::string>& log() const { return log_; }

  private:
    Status OpenDevice() override;
    Status CreateBuffer(int index) override;
    void ReleaseBuffer(int index) override;
    void ReleaseDevice() override;

    FailAt fail_at_;
    std::vector<std::string> log_;
};

}  // namespace gridlume::testing
