// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK output on a JACK server of the test's own (the dummy driver, under a private server
// name), recorded by the test's own JACK client.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "adapters/jack_audio/jack_sound_device.h"
#include "audio_analysis.h"
#include "jack_probe.h"
#include "processes.h"
#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/meters.h"
#include "sound/recording_ring.h"
#include "voices.h"

namespace gridlume {
namespace {

constexpr double kBase = 30.625;

// As the program does: a server killed while a request of libjack's is on its way (one given up
// on while the server was frozen, say) makes that write fail rather than end the process.
const bool kSigpipeIgnored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

// A device playing a steady sine of `tone`, as the generator writes it.
struct PlayingDevice {
    PlayingDevice(int tone, bool connect) : device(connect), voice(testing::SineVoice(tone, 100)) {}

    Status Start() {
        Status opened = device.InitSound();
        if (!opened.ok()) return opened;
        generator.Pass();
        if (Status playing = device.Play(0); !playing.ok()) return playing;
        return device.Play(1);
    }

    JackSoundDevice device;
    VoiceState voice;
    ManualClock clock;
    MeterFrame meters;
    Generator generator{voice, clock, device, meters};
};

class JackOutputAtRate : public ::testing::TestWithParam<int> {};

TEST_P(JackOutputAtRate, PlaysAtTheServersRateIntoBothPlaybackPorts) {
    testing::PrivateJack jack(GetParam(), 256);
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    PlayingDevice playing(7, true);
    const Status started = playing.Start();
    ASSERT_TRUE(started.ok()) << started.why();
    EXPECT_EQ(playing.device.device_rate(), GetParam());

    testing::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe.HasPort("Gridlume Synth:out"));
    std::vector<std::string> connections = probe.ConnectionsOf("Gridlume Synth:out");
    std::sort(connections.begin(), connections.end());
    EXPECT_EQ(connections, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));

    ASSERT_TRUE(probe.Connect("Gridlume Synth:out", probe.audio_in()));
    RecordingRing tap(2 * GetParam());
    ASSERT_TRUE(playing.device.SetRecordingTap(&tap));
    tap.SetArmed(true);
    probe.StartRecording();
    testing::SleepMs(1000);
    const std::vector<std::int16_t> heard = probe.StopRecording();
    tap.SetArmed(false);
    ASSERT_TRUE(playing.device.SetRecordingTap(nullptr));
    // The recording tap hears what the graph hears, at the graph's rate.
    std::vector<std::int16_t> recorded(tap.capacity());
    recorded.resize(tap.Pop(recorded.data(), recorded.size()));
    EXPECT_EQ(tap.rate(), GetParam());
    ASSERT_GT(recorded.size(), static_cast<std::size_t>(GetParam() / 2));
    EXPECT_DOUBLE_EQ(testing::StrongestHarmonic(recorded, GetParam(), kBase, 24), 7 * kBase);
    ASSERT_GT(heard.size(), static_cast<std::size_t>(GetParam() / 2));
    EXPECT_GT(testing::Rms(heard), 10000.0);
    EXPECT_NEAR(testing::ZeroCrossingFrequency(heard, GetParam()), 7 * kBase, 7 * kBase * 0.01);
    EXPECT_DOUBLE_EQ(testing::StrongestHarmonic(heard, GetParam(), kBase, 24), 7 * kBase);
}

INSTANTIATE_TEST_SUITE_P(Rates, JackOutputAtRate, ::testing::Values(44100, 48000),
                         ::testing::PrintToStringParamName());

TEST(JackOutput, LeavesThePortAloneWhenAskedNotToConnect) {
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready());
    jack.UseInThisProcess();
    PlayingDevice playing(3, false);
    ASSERT_TRUE(playing.Start().ok());
    testing::JackProbe probe;
    ASSERT_TRUE(probe.HasPort("Gridlume Synth:out"));
    EXPECT_TRUE(probe.ConnectionsOf("Gridlume Synth:out").empty());
}

TEST(JackOutput, WithoutAServerOpeningFailsWithTheCause) {
    setenv("JACK_DEFAULT_SERVER", "gridlume-test-no-such-server", 1);
    JackSoundDevice device(true);
    const Status opened = device.InitSound();
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.why(), "no JACK server is running");
    EXPECT_FALSE(device.Play(0).ok());
}

// Where loud samples of `audio` come in runs at least 50 ms apart: each run's first and last
// loud frame.
std::vector<std::pair<std::size_t, std::size_t>> LoudRuns(const std::vector<std::int16_t>& audio,
                                                          int rate) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t gap = static_cast<std::size_t>(rate) / 20;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::abs(audio[i]) < 1000) continue;
        if (runs.empty() || i - runs.back().second > gap) runs.emplace_back(i, i);
        runs.back().second = i;
    }
    return runs;
}

// A period of 4096 frames is 93 ms, far longer than a keyboard note sounds; each table is still
// heard from the moment it was written for as long as it stayed, not as a snapshot per period
// that a short note slips between.
TEST(JackOutput, AtALongPeriodATableHeldAFewMillisecondsIsHeardForAsLong) {
    testing::PrivateJack jack(44100, 4096);
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    JackSoundDevice device(false);
    ASSERT_TRUE(device.InitSound().ok());
    WaveTable silence{};
    silence.fill(128);
    WaveTable sine{};
    for (int i = 0; i < kTablePoints; ++i) {
        sine[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * 7 * i / 360.0)));
    }
    ASSERT_TRUE(device.WriteWave(0, silence));
    ASSERT_TRUE(device.WriteWave(1, silence));
    ASSERT_TRUE(device.Play(0).ok());
    ASSERT_TRUE(device.Play(1).ok());
    testing::JackProbe probe;
    ASSERT_TRUE(probe.Connect("Gridlume Synth:out", probe.audio_in()));
    probe.StartRecording();
    testing::SleepMs(300);
    std::vector<double> held_ms;
    for (int note = 0; note < 4; ++note) {
        const auto start = std::chrono::steady_clock::now();
        device.WriteWave(0, sine);
        testing::SleepMs(20);
        device.WriteWave(0, silence);
        held_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        testing::SleepMs(400);
    }
    const std::vector<std::int16_t> heard = probe.StopRecording();
    const auto runs = LoudRuns(heard, probe.rate());
    ASSERT_EQ(runs.size(), held_ms.size()) << "a note was lost or split";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double heard_ms = (runs[i].second - runs[i].first) * 1000.0 / probe.rate();
        EXPECT_NEAR(heard_ms, held_ms[i], 4.0) << "note " << i;
    }
}

// Waits up to five seconds for `taken` to come true, polling as the program does.
template <typename Take>
bool Within5s(Take taken) {
    for (int waited = 0; waited < 100; ++waited) {
        if (taken()) return true;
        testing::SleepMs(50);
    }
    return false;
}

// The server stops mid-note and a new one starts under its name: the output comes back by itself,
// connected again, and plays the tables written while it was gone. The loss and the return are
// each reported once.
TEST(JackOutput, ComesBackWhenTheServerStartsAgainAndPlaysTheNewestTables) {
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    PlayingDevice playing(5, true);
    ASSERT_TRUE(playing.Start().ok());
    {
        // Every client of the process must have closed before one opens on the new server, so
        // the probe goes before the server does.
        testing::JackProbe probe;
        ASSERT_TRUE(probe.Connect("Gridlume Synth:out", probe.audio_in()));
        probe.StartRecording();
        testing::SleepMs(500);
        EXPECT_DOUBLE_EQ(testing::StrongestHarmonic(probe.StopRecording(), probe.rate(), kBase, 24),
                         5 * kBase);
    }
    jack.Kill();
    std::optional<std::string> loss;
    ASSERT_TRUE(Within5s([&] { return (loss = playing.device.TakeLossReport()).has_value(); }))
        << "the loss was never reported";
    EXPECT_FALSE(loss->empty());
    EXPECT_EQ(playing.device.device_rate(), 0);
    // The note changes while there is no server.
    playing.voice = testing::SineVoice(9, 100);
    playing.generator.Pass();
    testing::SleepMs(1500);  // a reopening attempt or two find no server
    EXPECT_FALSE(playing.device.TakeReturnReport());

    ASSERT_TRUE(jack.Restart()) << "the private JACK server did not start again";
    ASSERT_TRUE(Within5s([&] { return playing.device.TakeReturnReport(); }))
        << "the output never came back";
    EXPECT_FALSE(playing.device.TakeReturnReport());
    EXPECT_EQ(playing.device.TakeLossReport(), std::nullopt);
    EXPECT_EQ(playing.device.device_rate(), 44100);

    testing::JackProbe probe;
    ASSERT_TRUE(probe.ok());
    std::vector<std::string> connections = probe.ConnectionsOf("Gridlume Synth:out");
    std::sort(connections.begin(), connections.end());
    EXPECT_EQ(connections, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));
    ASSERT_TRUE(probe.Connect("Gridlume Synth:out", probe.audio_in()));
    probe.StartRecording();
    testing::SleepMs(1000);
    const std::vector<std::int16_t> heard = probe.StopRecording();
    ASSERT_GT(heard.size(), static_cast<std::size_t>(probe.rate() / 2));
    EXPECT_GT(testing::Rms(heard), 10000.0);
    EXPECT_DOUBLE_EQ(testing::StrongestHarmonic(heard, probe.rate(), kBase, 24), 9 * kBase);
    playing.device.ReleaseSound();
}

// What --verbose prints: the client, its rate and period, where the port is connected, and once it
// has played, the callback's figures.
TEST(JackOutput, DescribesWhatItObtainedAndHowTheCallbackFares) {
    testing::PrivateJack jack(48000, 128);
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    PlayingDevice playing(3, true);
    ASSERT_TRUE(playing.Start().ok());
    testing::SleepMs(300);
    const std::string line = playing.device.Describe();
    for (const std::string& part :
         {"sound output: JACK client \"Gridlume Synth\" on the server \"" + jack.name() + "\"",
          std::string("48000 Hz, period 128 frames (2.67 ms)"),
          std::string("Gridlume Synth:out connected to system:playback_1 and system:playback_2"),
          std::string("; callback so far: ")}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " is not in: " << line;
    }
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_GT(playing.device.stats().periods, 0u);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libjack waits without a bound for a server that has stopped answering; neither releasing the
// output nor opening one may wait with it.
TEST(JackOutput, AFrozenServerHoldsUpNeitherReleasingNorOpening) {
    ASSERT_TRUE(kSigpipeIgnored);
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready()) << "the private JACK server did not start";
    jack.UseInThisProcess();
    PlayingDevice playing(5, true);
    ASSERT_TRUE(playing.Start().ok());
    testing::SleepMs(200);
    jack.Freeze();
    auto start = std::chrono::steady_clock::now();
    playing.device.ReleaseSound();
    EXPECT_LT(SecondsSince(start), 2.0) << "releasing waited for the frozen server";

    JackSoundDevice another(true);
    start = std::chrono::steady_clock::now();
    const Status opened = another.InitSound();
    EXPECT_LT(SecondsSince(start), 2.0) << "opening waited for the frozen server";
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.why(), "the JACK server did not answer");
    jack.Thaw();
}

TEST(JackOutput, AServerThatStopsIsReportedOnceAndReleasingReturns) {
    testing::PrivateJack jack;
    ASSERT_TRUE(jack.ready());
    jack.UseInThisProcess();
    PlayingDevice playing(5, true);
    ASSERT_TRUE(playing.Start().ok());
    testing::SleepMs(200);
    EXPECT_EQ(playing.device.TakeLossReport(), std::nullopt);
    jack.Kill();
    std::optional<std::string> loss;
    for (int waited = 0; waited < 100 && !loss; ++waited) {
        testing::SleepMs(50);
        loss = playing.device.TakeLossReport();
    }
    ASSERT_TRUE(loss.has_value()) << "the loss was never reported";
    EXPECT_FALSE(loss->empty());
    EXPECT_EQ(playing.device.TakeLossReport(), std::nullopt);
    // The generator goes on writing into a device with no server behind it.
    playing.generator.Pass();
    playing.device.ReleaseSound();
}

}  // namespace
}  // namespace gridlume
