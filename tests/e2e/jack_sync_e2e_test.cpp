// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in time with a studio of the test's own on a private JACK server: a timebase
// master that rolls at 120 and then 150 bpm, whose sixteenths the recorded steps must fall on, and
// a MIDI input that counts the clock the program sends.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <algorithm>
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
    explicit Studio(std::int64_t change_beats, const char* name = "gridlume-studio")
        : change_beats_(change_beats) {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (client_ == nullptr) return;
        rate_ = static_cast<int>(jack_get_sample_rate(client_));
        midi_in_ =
            jack_port_register(client_, "clock in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        audio_in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        onsets_.resize(1 << 14);
        midi_out_ =
            jack_port_register(client_, "clock out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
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
    std::string midi_out() const { return jack_port_name(midi_out_); }

    // Sends Start and then MIDI clock at `bpm` from the next period on, each clock up to
    // `jitter_ms` early or late.
    void SendClock(double bpm, double jitter_ms) {
        frames_per_clock_ = 60.0 * rate_ / (bpm * 24);
        jitter_frames_ = jitter_ms * rate_ / 1000;
        sending_.store(true, std::memory_order_release);
    }
    // The server frame time the clock's steps count from, once it is sent: clock 0's ideal frame.
    std::optional<std::int64_t> clock_origin() const {
        if (!clock_started_.load(std::memory_order_acquire)) return std::nullopt;
        return clock_origin_;
    }
    double frames_per_clock() const { return frames_per_clock_; }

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
    std::string audio_in() const { return jack_port_name(audio_in_); }
    // The server frame times where sound began.
    std::vector<std::int64_t> onsets() const {
        const std::size_t count = onset_count_.load(std::memory_order_acquire);
        return std::vector<std::int64_t>(onsets_.begin(), onsets_.begin() + count);
    }
    // Drops the onsets heard so far, from the next period on.
    void ForgetOnsets() { forget_.store(true, std::memory_order_release); }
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
        self->WriteClock(now, frames);
        self->HearOnsets(now, frames);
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

    // Process thread: Start once, then every clock due in this period at its frame.
    void WriteClock(jack_nframes_t now, jack_nframes_t frames) {
        void* out = jack_port_get_buffer(midi_out_, frames);
        jack_midi_clear_buffer(out);
        if (!sending_.load(std::memory_order_acquire)) return;
        if (!clock_started_.load(std::memory_order_relaxed)) {
            const std::uint8_t start = 0xFA;
            jack_midi_event_write(out, 0, &start, 1);
            clock_origin_ = static_cast<std::int64_t>(now) + frames + 100;
            clock_started_.store(true, std::memory_order_release);
        }
        for (;;) {
            const double ideal = clock_origin_ + next_clock_ * frames_per_clock_;
            const auto at = static_cast<std::int64_t>(
                std::llround(ideal + Spread(next_clock_) * jitter_frames_));
            if (at >= static_cast<std::int64_t>(now) + frames) return;
            const std::uint8_t clock = 0xF8;
            jack_midi_event_write(
                out, static_cast<jack_nframes_t>(std::max<std::int64_t>(at - now, 0)), &clock, 1);
            ++next_clock_;
        }
    }
    // A deterministic spread from -1 to 1.
    static double Spread(std::int64_t n) {
        const std::uint64_t mixed = (static_cast<std::uint64_t>(n) + 1) * 0x9E3779B97F4A7C15ULL;
        return 2 * (static_cast<double>(mixed >> 11) / static_cast<double>(1ULL << 53)) - 1;
    }

    // Process thread: notes the server frame time of every sound that begins after at least
    // 20 ms of near silence. Stamped by the server's own frame time, so a period this client
    // missed under load cannot shift the ones after it.
    void HearOnsets(jack_nframes_t now, jack_nframes_t frames) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(audio_in_, frames));
        const std::int64_t quiet = rate_ / 50;
        if (forget_.exchange(false, std::memory_order_acq_rel)) {
            onset_count_.store(0, std::memory_order_release);
        }
        for (jack_nframes_t i = 0; i < frames; ++i) {
            if (std::abs(in[i]) > 300.0f / 32768) {
                const std::size_t count = onset_count_.load(std::memory_order_relaxed);
                if (silent_ >= quiet && count < onsets_.size()) {
                    onsets_[count] = static_cast<std::int64_t>(now) + i;
                    onset_count_.store(count + 1, std::memory_order_release);
                }
                silent_ = 0;
            } else {
                ++silent_;
            }
        }
    }

    std::int64_t change_beats_;
    jack_port_t* audio_in_ = nullptr;
    std::vector<std::int64_t> onsets_;  // sized once; the process thread writes below the count
    std::atomic<std::size_t> onset_count_{0};
    std::atomic<bool> forget_{false};
    std::int64_t silent_ = 1 << 30;
    jack_port_t* midi_out_ = nullptr;
    std::atomic<bool> sending_{false};
    std::atomic<bool> clock_started_{false};
    double frames_per_clock_ = 1;  // set before `sending_`
    double jitter_frames_ = 0;
    std::int64_t clock_origin_ = 0;  // the process thread's until `clock_started_`
    std::int64_t next_clock_ = 0;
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
        ASSERT_TRUE(probe_->Connect("Gridlume Synth:out", studio_->audio_in())) << Log();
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
    if (HasFatalFailure()) return;
    SleepMs(500);
    studio_->ForgetOnsets();
    studio_->Roll();
    // Two bars at 120 bpm (4 s), then 150: 32 steps and then 10 a second.
    SleepMs(7000);
    studio_->Halt();
    const std::optional<std::int64_t> origin = studio_->origin();
    ASSERT_TRUE(origin);
    const std::vector<std::int64_t> onsets = studio_->onsets();
    ASSERT_GE(onsets.size(), 56U) << Log();
    // 1 ms plus a period of 256 frames.
    const double tolerance = studio_->rate() / 1000.0 + 256;
    double previous = -1;
    for (const std::int64_t onset : onsets) {
        const auto transport_frame = static_cast<double>(onset - *origin);
        const double step = std::round(studio_->BeatsAt(transport_frame) * 4);
        const double expected = studio_->FrameOf(step / 4);
        EXPECT_EQ(step, previous + 1) << "a step missing or repeated before step " << step;
        previous = step;
        EXPECT_LE(std::abs(transport_frame - expected), tolerance)
            << "step " << step << " is " << (transport_frame - expected) << " frames off";
    }
}

TEST_F(StudioSync, MidiClockWithThreeMillisecondsOfJitterPlacesEvenSteps) {
    const std::string pattern = log_.path() + "/clicks.gridlume";
    std::ofstream(pattern) << ClickTrack();
    Launch({"--audio", "jack", "--no-connect", "--sync", "midi", pattern});
    if (HasFatalFailure()) return;
    // A client of its own sends the clock: one that also heard the output would close a loop in
    // the graph, which JACK breaks with a period's delay.
    Studio drum(8, "gridlume-drum");
    ASSERT_TRUE(drum.ok());
    ASSERT_TRUE(probe_->Connect(drum.midi_out(), "Gridlume Synth:Gridlume Synth")) << Log();
    SleepMs(500);
    studio_->ForgetOnsets();
    drum.SendClock(120, 3);
    SleepMs(4000);
    const std::optional<std::int64_t> origin = drum.clock_origin();
    ASSERT_TRUE(origin);
    const std::vector<std::int64_t> onsets = studio_->onsets();
    // 8 steps a second for a little under four seconds.
    ASSERT_GE(onsets.size(), 28U) << Log();
    const double tolerance = studio_->rate() / 1000.0 + 256;
    const double frames_per_step = 6 * drum.frames_per_clock();
    double previous = -1;
    for (const std::int64_t onset : onsets) {
        const auto frame = static_cast<double>(onset - *origin);
        const double step = std::round(frame / frames_per_step);
        EXPECT_EQ(step, previous + 1) << "a step missing or repeated before step " << step;
        previous = step;
        // From the second beat on, once the clocks have been followed for a beat.
        if (step < 8) continue;
        EXPECT_LE(std::abs(frame - step * frames_per_step), tolerance)
            << "step " << step << " is " << (frame - step * frames_per_step) << " frames off";
    }
}

TEST_F(StudioSync, SentClockCountsTwentyFourABeatAtTheSequencersSpeed) {
    const std::string pattern = log_.path() + "/clicks.gridlume";
    std::ofstream(pattern) << ClickTrack();
    Launch({"--audio", "jack", "--no-connect", "--send-clock", pattern});
    if (HasFatalFailure()) return;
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
