// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "sound/loop_mixer.h"
#include "sound/sound_device.h"

namespace gridlume {

// The sound device of the offline render: the two buffers live in memory and what a listener
// would hear is rendered on request, through the same LoopMixer the real outputs play from, so
// the same writes always give the same samples. It also counts the table writes and keeps the
// last one, which is what a check of the generator's output reads.
// UI thread only (the render's thread).
class OfflineSoundDevice : public SoundDevice {
  public:
    Status InitSound() override;
    Status Play(int buffer) override;
    bool WriteWave(int index, const WaveTable& table) override;
    void ReleaseSound() override;
    bool SetRecordingTap(RecordingRing* tap) override {
        mixer_.SetRecordingTap(tap);
        return true;
    }

    void SetRateConversion(RateConversion conversion) override { mixer_.SetConversion(conversion); }

    // Renders `frames` output samples at `rate` (default: the buffers' own rate, one output
    // sample per buffer byte) from the current position on.
    std::vector<std::int16_t> Render(int frames, int rate = kTableRate);
    // The same into `out`, allocating nothing.
    void Render(std::int16_t* out, int frames, int rate) { mixer_.Render(out, frames, rate); }
    // Whether every sample from here on is exact silence while the tables stay silent, and
    // whether a recording takes what is rendered (see LoopMixer).
    bool Silent() const { return mixer_.Silent(); }
    bool Recording() const { return mixer_.Recording(); }

    int write_count(int index) const { return index == 0 || index == 1 ? writes_[index] : 0; }
    const WaveTable& last_written(int index) const { return last_[index == 1 ? 1 : 0]; }
    bool device_open() const { return device_open_; }
    bool buffer_exists(int index) const { return buffers_[index == 1 ? 1 : 0]; }

  protected:
    // The steps of opening and releasing, one at a time, so that a device made for a check can
    // watch or refuse each of them.
    virtual Status OpenDevice();
    virtual Status CreateBuffer(int index);
    virtual void ReleaseBuffer(int index);
    virtual void ReleaseDevice();

  private:
    LoopMixer mixer_;
    bool device_open_ = false;
    bool buffers_[2] = {false, false};
    int writes_[2] = {0, 0};
    WaveTable last_[2] = {};
};

}  // namespace gridlume
