// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "sound/rate_conversion.h"
#include "sound/voice_state.h"

namespace gridlume {

class FrameSource;
class RecordingRing;

// The sound output: two independent buffers of kLoopLength unsigned 8-bit mono samples at
// kTableRate, each looping from Play until released, mixed into one output. Buffer 0 sounds
// oscillator 1, buffer 1 oscillator 2.
// Every member: UI thread only. A real output reports a lost server through TakeLossReport, and
// a real output that can reopen itself says so through TakeReturnReport.
class SoundDevice {
  public:
    virtual ~SoundDevice() = default;

    // Opens the device, then creates buffer 0 and buffer 1. When a buffer cannot be created,
    // releases buffer 0, buffer 1 and the device (whatever exists) before failing with the cause
    // in words a user can read.
    virtual Status InitSound() = 0;

    // Starts one buffer looping.
    virtual Status Play(int buffer) = 0;

    // Replaces the whole of buffer `index` (0 or 1) with table bytes 0..kLoopLength-1 while it
    // plays, keeping its play position. False for any other index or a buffer that is not there.
    virtual bool WriteWave(int index, const WaveTable& table) = 0;

    // Drops buffer 0, then buffer 1, then the device, without stopping the buffers first.
    virtual void ReleaseSound() = 0;

    // The first time the output is found gone (server stopped, device unplugged), its cause;
    // empty otherwise and on every later call.
    virtual std::optional<std::string> TakeLossReport() { return std::nullopt; }

    // Copies everything the output plays into `tap` (null: stop). False for an output that cannot
    // be recorded. The ring must outlive the device.
    virtual bool SetRecordingTap(RecordingRing* tap) { return tap == nullptr; }

    // How the tables reach the output's rate; band-limited unless told otherwise. Before the
    // first Play.
    virtual void SetRateConversion(RateConversion conversion) = 0;

    // Lets the output's callback play what `source` renders (the engine) instead of the tables
    // written to it. False for an output that cannot. `source` must outlive the device's last
    // callback.
    virtual bool SetFrameSource(FrameSource* source) { return source == nullptr; }

    // True once when an output that was lost plays again; false otherwise.
    virtual bool TakeReturnReport() { return false; }

    // What was obtained (driver, rate, period, latency), in one line for --verbose.
    virtual std::string Describe() const { return {}; }
    // What the output changed of its own accord since the last call, one line each, for
    // --verbose.
    virtual std::vector<std::string> TakeNotes() { return {}; }
};

}  // namespace gridlume
