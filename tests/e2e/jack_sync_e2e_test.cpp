// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in time with a studio of the test's own on a private JACK server: a timebase
// master that rolls at 120 and then 150 bpm, whose sixteenths the recorded steps must fall on, and
// a MIDI input that counts the clock the program sends.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "jack_probe.h"
#include "processes.h"
#include "x_session.h"

namespace gridlume::testing {
namespace {

constexpr double kTicksPerBeat = 1920;

// A timebase master and MIDI clock listener of the test's own. The master's tempo is 120 bpm up to
// transport frame `change` and 150 after it; its bars and beats come from the frame alone.
class Studio {
  public:
    explicit Studio(std::int64_t change_beats) : change_beats_(change_beats) {
        client_ = jack_client_open("gridlume-studio", JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        rate_ = static_cast<int>(jack_get_sample_rate(client_));
        midi_in_ =
            jack_port_register(client_, "clock in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        clocks_.resize(1 << 16);
        jack_set_process_callback(client_, &Studio::Process, this);
        if (jack_set_timebase_callback(client_, 0, &Studio::Timebase, this) != 0 ||
            jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Studio() {
        if (client_ != nullptr) {
            jack_transport_stop(client_);
            jack_release_timebase(client_);
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool ok() const { return client_ != nullptr; }
    int rate() const { return rate_; }
    jack_client_t* client() { return client_; }
    std::string midi_in() const { return jack_port_name(midi_in_); }

    void Roll() { jack_transport_start(client_); }
    void Halt() { jack_transport_stop(client_); }

    // Beats since the start at transport frame `frame`.
    double BeatsAt(double frame) const {
        const double change = change_beats_ * 60.0 * rate_ / 120;
        if (frame < change) return frame * 120 / (60.0 * rate_);
        return change_beats_ + (frame - change) * 150 / (60.0 * rate_);
    }
    // The transport frame where `beats` are reached.
    double FrameOf(double beats) const {
        if (beats < change_beats_) return beats * 60.0 * rate_ / 120;
        return change_beats_ * 60.0 * rate_ / 120 + (beats - change_beats_) * 60.0 * rate_ / 150;
    }
    // The server's frame time of transport frame 0, once the transport has rolled.
    std::optional<std::int64_t> origin() const {
        if (!rolled_.load(std::memory_order_acquire)) return std::nullopt;
        return origin_.load(std::memory_order_relaxed);
    }
    // The server frame times of the clock pulses heard, and how many Start and Stop bytes.
    std::vector<std::uint32_t> clocks() const {
        const std::size_t count = clock_count_.load(std::memory_order_acquire);
        return std::vector<std::uint32_t>(clocks_.begin(), clocks_.begin() + count);
    }
    int starts() const { return starts_.load(); }
    int stops() const { return stops_.load(); }

  private:
    static void Timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                         void* arg) {
        const auto* self = static_cast<Studio*>(arg);
        const double beats = self->BeatsAt(position->frame);
        const double whole = std::floor(beats);
        position->valid = JackPositionBBT;
        position->bar = static_cast<std::int32_t>(whole / 4) + 1;
        position->beat = static_cast<std::int32_t>(std::fmod(whole, 4)) + 1;
        position->tick = static_cast<std::int32_t>((beats - whole) * kTicksPerBeat);
        position->bar_start_tick = (position->bar - 1) * 4 * kTicksPerBeat;
        position->beats_per_bar = 4;
        position->beat_type = 4;
        position->ticks_per_beat = kTicksPerBeat;
        position->beats_per_minute =
            position->frame < self->FrameOf(self->change_beats_) ? 120 : 150;
    }

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Studio*>(arg);
        jack_position_t position{};
        const jack_nframes_t now = jack_last_frame_time(self->client_);
        if (jack_transport_query(self->client_, &position) == JackTransportRolling &&
            !self->rolled_.load(std::memory_order_relaxed)) {
            self->origin_.store(static_cast<std::int64_t>(now) - position.frame,
                                std::memory_order_relaxed);
            self->rolled_.store(true, std::memory_order_release);
        }
        void* buffer = jack_port_get_buffer(self->midi_in_, frames);
        const std::uint32_t events = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 1) continue;
            if (event.buffer[0] == 0xFA) self->starts_.fetch_add(1);
            if (event.buffer[0] == 0xFC) self->stops_.fetch_add(1);
            if (event.buffer[0] != 0xF8) continue;
            const std::size_t count = self->clock_count_.load(std::memory_order_relaxed);
            if (count == self->clocks_.size()) continue;
            self->clocks_[count] = now + event.time;
            self->clock_count_.store(count + 1, std::memory_order_release);
        }
        return 0;
    }

    std::int64_t change_beats_;
    jack_client_t* client_ = nullptr;
    jack_port_t* midi_in_ = nullptr;
    int rate_ = 0;
    std::atomic<bool> rolled_{false};
    std::atomic<std::int64_t> origin_{0};
    std::vector<std::uint32_t> clocks_;  // sized once; the process thread writes below the count
    std::atomic<std::size_t> clock_count_{0};
    std::atomic<int> starts_{0};
    std::atomic<int> stops_{0};
};

// Every step a short burst at 735 Hz: the fastest attack to level 90, then the fastest decay.
std::string ClickTrack() {
    auto lane = [](int value) {
        std::string text = "[";
        for (int step = 0; step < 32; ++step) text += (step ? "," : "") + std::to_string(value);
        return text + "]";
    };
    return std::string("{\"format\":\"gridlume-pattern\",\"version\":1,\"steps\":32,") +
           "\"speed_ms\":125,\"pattern\":{\"Tone\":" + lane(0) + ",\"Osc1\":" + lane(0) +
           ",\"Osc2\":" + lane(7) + ",\"AM1\":" + lane(100) + ",\"AM2\":" + lane(100) +
           ",\"FM\":" + lane(100) + ",\"VOL\":" + lane(10) + ",\"Decay\":" + lane(25) +
           ",\"Attack\":" + lane(25) +
           "},\"presets\":[null,null,null,null,null,null],\"keyboard\":{\"Osc1\":0,\"Osc2\":7,"
           "\"AM1\":100,\"AM2\":100,\"FM\":100,\"VOL\":10,\"Decay\":10,\"Attack\":25}}";
}

// The indices where sound begins after at least `quiet` frames of near silence.
std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& audio, std::size_t quiet) {
    std::vector<std::size_t> onsets;
    std::size_t silent = quiet;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (std::abs(audio[i]) > 300) {
            if (silent >= quiet) onsets.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return onsets;
}

class StudioSync : public ::testing::Test {
  protected:
    void Launch(std::vector<std::string> arguments) {
        ASSERT_TRUE(jack_.ready()) << "the private JACK server did not start";
        jack_.UseInThisProcess();
        probe_.emplace(12.0);
        ASSERT_TRUE(probe_->ok());
        studio_.emplace(8);
        ASSERT_TRUE(studio_->ok());
        std::vector<std::string> env = jack_.ClientEnv();
        env.push_back(display_.Env());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("XDG_RUNTIME_DIR=" + log_.path());
        arguments.insert(arguments.begin(), GRIDLUME_EXECUTABLE);
        synth_.emplace(arguments, env, log_.path() + "/gridlume.log");
        // A file opened at start-up puts its name first in the title.
        main_window_ = x_.FindWindow("clicks.gridlume \u2014 Quorvel Gridlume Synth");
        ASSERT_FALSE(main_window_.empty()) << Log();
        ASSERT_TRUE(probe_->Connect("Gridlume Synth:out", probe_->audio_in())) << Log();
    }

    std::string Log() { return ReadFile(log_.path() + "/gridlume.log"); }

    void TearDown() override {
        if (synth_) synth_->Stop(std::chrono::seconds(5));
    }

    TempDir log_;
    PrivateJack jack_;
    PrivateDisplay display_;
    XSession x_{display_};
    std::optional<JackProbe> probe_;
    std::optional<Studio> studio_;
    std::optional<Child> synth_;
    std::string main_window_;
};

TEST_F(StudioSync, StepsFallOnTheTimebaseMastersSixteenthsAt120And150) {
    const std::string pattern = log_.path() + "/clicks.gridlume";
    std::ofstream(pattern) << ClickTrack();
    Launch({"--audio", "jack", "--no-connect", "--sync", "jack", pattern});
    SleepMs(500);
    probe_->StartRecording();
    SleepMs(200);
    studio_->Roll();
    // Two bars at 120 bpm (4 s), then 150: 32 steps and then 10 a second.
    SleepMs(7500);
    const std::vector<std::int16_t> audio = probe_->StopRecording();
    studio_->Halt();
    const std::optional<std::int64_t> origin = studio_->origin();
    ASSERT_TRUE(origin);
    const std::int64_t recording_start = probe_->recording_start();
    const int rate = studio_->rate();
    const std::vector<std::size_t> onsets = Onsets(audio, rate / 50);
    ASSERT_GE(onsets.size(), 56U) << Log();
    // 1 ms plus a period of 256 frames.
    const double tolerance = rate / 1000.0 + 256;
    for (std::size_t n = 0; n < onsets.size(); ++n) {
        const double transport_frame =
            static_cast<double>(recording_start + static_cast<std::int64_t>(onsets[n]) - *origin);
        const double step = std::round(studio_->BeatsAt(transport_frame) * 4);
        const double expected = studio_->FrameOf(step / 4);
        EXPECT_EQ(step, static_cast<double>(n)) << "onset " << n;
        EXPECT_LE(std::abs(transport_frame - expected), tolerance)
            << "step " << step << " is " << (transport_frame - expected) << " frames off";
    }
}

TEST_F(StudioSync, SentClockCountsTwentyFourABeatAtTheSequencersSpeed) {
    const std::string pattern = log_.path() + "/clicks.gridlume";
    std::ofstream(pattern) << ClickTrack();
    Launch({"--audio", "jack", "--no-connect", "--send-clock", pattern});
    ASSERT_TRUE(probe_->Connect("Gridlume Synth:Gridlume Synth clock", studio_->midi_in()))
        << Log();
    ASSERT_TRUE(x_.Click(main_window_, 212, 60));  // "play"
    SleepMs(3000);
    ASSERT_TRUE(x_.Click(main_window_, 260, 60));  // "stop"
    SleepMs(300);
    const std::vector<std::uint32_t> clocks = studio_->clocks();
    EXPECT_EQ(studio_->starts(), 1);
    EXPECT_EQ(studio_->stops(), 1);
    // 125 ms a step is a beat of 500 ms: 48 clocks a second.
    ASSERT_GE(clocks.size(), 120U) << Log();
    const double frames_per_clock = 0.125 * studio_->rate() / 6;
    const std::uint32_t first = clocks.front();
    for (std::size_t n = 0; n < clocks.size(); ++n) {
        EXPECT_LE(std::abs(static_cast<double>(clocks[n] - first) - n * frames_per_clock), 1.0)
            << "clock " << n;
    }
}

}  // namespace
}  // namespace gridlume::testing
