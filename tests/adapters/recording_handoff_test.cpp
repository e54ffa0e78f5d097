// SPDX-License-Identifier: GPL-3.0-or-later
// Live recording across its three threads: the UI thread rewriting tables, SDL's audio thread
// pushing every period into the ring, and the writer thread draining it into a WAV file.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/sdl_audio/sdl_sound_device.h"
#include "adapters/wav/wav_recorder.h"
#include "audio_analysis.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "voices.h"
#include "wav_check.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

std::vector<std::int16_t> ReadWav(const std::string& path, SF_INFO& info) {
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST(RecordingHandoff, TheFileHoldsASliceOfExactlyWhatTheCallbackPlayed) {
    testing::TempDir dir;
    const std::string played = dir.path() + "/played.raw";
    const std::string recorded = dir.path() + "/recorded.wav";
    // SDL's disk driver paces itself like a device and keeps what the callback produced.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    RecordingRing ring(48000);
    SdlSoundDevice device;
    ASSERT_TRUE(device.SetRecordingTap(&ring));
    const Status opened = device.InitSound();
    ASSERT_TRUE(opened.ok()) << opened.why();
    device.Play(0);
    device.Play(1);

    VoiceState voice = testing::SineVoice(8, 100);
    SteadyClock clock;
    MeterFrame meters;
    Generator generator(voice, clock, device, meters);
    WavRecorder recorder(ring, 5ms);
    const auto play = [&](std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            generator.Pass();
            std::this_thread::sleep_for(1ms);
        }
    };
    play(300ms);
    ASSERT_TRUE(recorder.Start(recorded).ok());
    play(1200ms);
    const RecordingSummary summary = recorder.Stop();
    play(100ms);
    device.ReleaseSound();

    EXPECT_TRUE(summary.written.ok()) << summary.written.why();
    EXPECT_EQ(summary.lost, 0u);
    EXPECT_EQ(summary.rate, device.device_rate());
    SF_INFO info;
    const std::vector<std::int16_t> file = ReadWav(recorded, info);
    EXPECT_EQ(info.samplerate, device.device_rate());
    ASSERT_EQ(static_cast<std::int64_t>(file.size()), summary.frames);
    ASSERT_GT(file.size(), static_cast<std::size_t>(device.device_rate()));

    std::ifstream in(played, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> output(bytes.size() / 2);
    std::memcpy(output.data(), bytes.data(), output.size() * 2);
    EXPECT_NE(std::search(output.begin(), output.end(), file.begin(), file.end()), output.end())
        << "the recording is not one unbroken piece of the output";
    EXPECT_NEAR(testing::ZeroCrossingFrequency(file, info.samplerate), 8 * 30.625,
                8 * 30.625 * 0.005);
}

TEST(RecordingHandoff, AStalledWriterIsCountedNotHidden) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/stalled.wav";
    RecordingRing ring(1000);
    ring.Push(nullptr, 0, 44100);
    // The writer wakes only when told to stop, so nothing drains while the pushes come.
    WavRecorder recorder(ring, std::chrono::hours(1));
    ASSERT_TRUE(recorder.Start(path).ok());
    std::this_thread::sleep_for(50ms);  // the writer's first look finds the ring empty
    std::vector<std::int16_t> period(250, 1234);
    std::thread audio([&] {
        for (int i = 0; i < 12; ++i) ring.Push(period.data(), 250, 44100);
    });
    audio.join();
    const RecordingSummary summary = recorder.Stop();
    EXPECT_EQ(summary.frames, 1000);
    EXPECT_EQ(summary.lost, 2000u);
    SF_INFO info;
    const std::vector<std::int16_t> file = ReadWav(path, info);
    EXPECT_EQ(file, std::vector<std::int16_t>(1000, 1234));
    EXPECT_EQ(info.samplerate, 44100);
}

// A file size limit on this process for as long as it lives: the kernel refuses the write that
// would pass it as it refuses one on a full file system, and no privileges are needed for it.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored, the signal leaves the write to fail with EFBIG rather than end the process.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

TEST(RecordingHandoff, WhenTheDiskFillsTheHeaderTellsExactlyWhatTheFileHolds) {
    testing::TempDir dir;
    const std::string path = dir.path() + "/full.wav";
    constexpr int kRate = 44100;
    constexpr rlim_t kLimit = 64 * 1024;
    RecordingRing ring(4 * kRate);
    ring.Push(nullptr, 0, kRate);
    WavRecorder recorder(ring, 5ms);
    // Two seconds, each sample unlike its neighbours, so that the file shows which ones it kept.
    std::vector<std::int16_t> played(2 * kRate);
    for (std::size_t i = 0; i < played.size(); ++i) {
        played[i] = static_cast<std::int16_t>(static_cast<int>(i % 20011) - 10000);
    }
    RecordingSummary summary;
    {
        const FileSizeLimit limit(kLimit);
        ASSERT_TRUE(recorder.Start(path).ok());
        for (std::size_t at = 0; at < played.size(); at += 441) {
            ring.Push(played.data() + at, 441, kRate);
            std::this_thread::sleep_for(100us);
        }
        summary = recorder.Stop();
    }

    EXPECT_FALSE(summary.written.ok());
    EXPECT_EQ(summary.written.why(), "File too large");
    EXPECT_EQ(summary.lost, 0u);
    EXPECT_EQ(summary.played, static_cast<std::int64_t>(played.size()));
    const testing::WavCheck check = testing::CheckWav(path);
    ASSERT_TRUE(check.riff);
    EXPECT_EQ(check.file_size, static_cast<std::int64_t>(kLimit));
    EXPECT_EQ(check.riff_size, check.file_size - 8);
    EXPECT_EQ(check.header_frames, check.file_frames) << "the header claims frames not in the file";
    EXPECT_EQ(check.file_frames, (check.file_size - check.data_offset) / 2);
    EXPECT_EQ(check.library_frames, check.file_frames);
    EXPECT_EQ(summary.frames, check.file_frames);
    EXPECT_EQ(check.samples,
              std::vector<std::int16_t>(played.begin(), played.begin() + check.file_frames));
}

TEST(RecordingHandoff, ARecordingThatCannotStartSaysWhyAndTakesNothing) {
    testing::TempDir dir;
    RecordingRing ring(100);
    WavRecorder recorder(ring);
    EXPECT_EQ(recorder.Start(dir.path() + "/no/such/folder/take.wav").why(),
              "No such file or directory");
    EXPECT_FALSE(recorder.recording());
    const std::string taken = dir.path() + "/take.wav";
    std::ofstream(taken) << "already here";
    EXPECT_EQ(recorder.Start(taken).why(), "File exists");
    EXPECT_EQ(testing::ReadFile(taken), "already here");
}

}  // namespace
}  // namespace gridlume
