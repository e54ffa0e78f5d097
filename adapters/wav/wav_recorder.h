// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "adapters/wav/wav_file_writer.h"
#include "common/failure.h"
#include "sound/recording_ring.h"

namespace gridlume {

// How a recording ended.
struct RecordingSummary {
    std::string path;
    std::int64_t frames = 0;  // in the file
    std::int64_t played = 0;  // taken from the output, in the file or not
    std::uint64_t lost = 0;   // dropped because the writer fell behind
    int rate = 0;
    Status written;  // ok, or why writing stopped early
};

// Live recording: the audio thread fills the ring (see LoopMixer), and a writer thread of this
// class drains it into a WAV file at the device rate, every `drain_every`. The audio thread
// never waits on the writer: when the ring is full the lost frames are counted and reported.
// UI thread only, unless a member says otherwise.
class WavRecorder {
  public:
    explicit WavRecorder(RecordingRing& ring,
                         std::chrono::milliseconds drain_every = std::chrono::milliseconds(50));
    // Finishes a running recording, so that the file is whole however the program ends.
    ~WavRecorder();
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // Creates `path` (which must not exist) and starts recording into it, or says why not.
    Status Start(const std::string& path);
    // Stops taking samples, writes what the ring still holds and finishes the file.
    RecordingSummary Stop();
    bool recording() const { return thread_.joinable(); }
    const std::string& path() const { return path_; }

  private:
    // Writer thread.
    void DrainLoop();
    void DrainOnce();

    RecordingRing& ring_;
    std::chrono::milliseconds drain_every_;
    WavFileWriter writer_;  // the writer thread's while it runs
    std::string path_;
    int rate_ = 0;
    std::thread thread_;
    std::mutex mutex_;  // guards stopping_ and written_; the audio thread never takes it
    std::condition_variable wake_;
    bool stopping_ = false;
    Status written_;
    std::int64_t played_ = 0;  // the writer thread's while it runs
};

}  // namespace gridlume
