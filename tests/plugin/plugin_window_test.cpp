// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's own window in real hosts: jalv.gtk3 (GTK) and jalv.qt5 (another Qt than ours) on
// a private X display and a private JACK server open the plugin with its window embedded in
// theirs; strokes drawn on the board with real pointer events change the pitch the instrument
// plays, recorded from its output; keys still reach the window after a stroke; and a window that
// cannot open is one line in the host's log while the host plays on with its own controls.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "jack_probe.h"
#include "processes.h"
#include "x_session.h"

namespace gridlume::testing {
namespace {

constexpr const char* kUri = "https://www.gridlume.example.org/lv2/gridlume-synth";
constexpr const char* kMainWindow = "Quorvel Gridlume Synth";
constexpr const char* kOpenFailure = "Gridlume Synth: the plugin's window could not open: ";

// Places on the main window, in its own pixels.
constexpr int kBoardLeft = 20;
constexpr int kBoardRight = 525;
constexpr int kBoardHigh = 130;    // a high tone
constexpr int kBoardLow = 380;     // a low one
constexpr int kBoardInside = 410;  // near the bottom edge, inside the board
constexpr int kBoardBelow = 480;   // below it: the lowest value, the sine on Osc1 and Osc2
constexpr int kSwatchY = 456;
constexpr int kToneSwatchX = 64;
constexpr int kOsc1SwatchX = 112;
constexpr int kOsc2SwatchX = 160;

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class PluginWindow : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(jack_.ready());
        jack_.UseInThisProcess();
        probe_.emplace(2.0);
        ASSERT_TRUE(probe_->ok());
    }

    // The host's transport rolls, as a DAW's play does: the steps follow its beats.
    static bool StartTransport() {
        jack_client_t* client = jack_client_open("gridlume-transport", JackNoStartServer, nullptr);
        if (client == nullptr) return false;
        jack_transport_start(client);
        jack_client_close(client);
        return true;
    }

    std::vector<std::string> HostEnv() const {
        std::vector<std::string> env = jack_.ClientEnv();
        env.push_back(display_.Env());
        env.push_back("HOME=" + dir_.path());
        env.push_back("XDG_RUNTIME_DIR=" + dir_.path());
        env.push_back("LV2_PATH=" + std::string(GRIDLUME_BUILD_DIR) + "/lv2:/usr/lib/lv2");
        return env;
    }

    // The host, its input a pipe that stays open, in the child's process group with it.
    Child StartHost(const std::vector<std::string>& env) {
        return Child({"sh", "-c", std::string("sleep 600 | exec ") + GetParam() + " " + kUri}, env,
                     log_);
    }

    // A port is there as soon as the host registers it, but JACK connects it only once the
    // host has activated its client, a moment later; so the connection is what is waited for.
    bool WaitForOutput(Child& host) {
        const std::string out = "Gridlume Synth:out";
        for (int wait = 0; wait < 300; ++wait) {
            if (!host.running()) return false;
            if (probe_->HasPort(out) && probe_->Connect(out, probe_->audio_in())) return true;
            SleepMs(50);
        }
        return false;
    }

    // A swatch picked, then a line drawn across every step: the board writes a value for each
    // pointer movement, so the pointer moves a few pixels at a time.
    // The pen goes down at `y`, or just inside the board when `y` is beyond it: a pen that
    // leaves the board while down writes the nearer bound of the lane's range.
    bool Stroke(const std::string& window, int swatch_x, int y) {
        if (!x_.Click(window, swatch_x, kSwatchY)) return false;
        const std::string row = std::to_string(y);
        std::vector<std::string> chain = {"mousemove",
                                          "--sync",
                                          "--window",
                                          window,
                                          std::to_string(kBoardLeft),
                                          std::to_string(std::min(y, kBoardInside)),
                                          "mousedown",
                                          "1"};
        // A pause between moves, so that the window sees every one of them rather than the
        // last of a burst: a step the pen skips keeps the value it had.
        for (int x = kBoardLeft + 6; x <= kBoardRight; x += 6) {
            chain.insert(chain.end(), {"mousemove", "--window", window, std::to_string(x), row,
                                       "sleep", "0.01"});
        }
        chain.insert(chain.end(), {"mouseup", "1"});
        return x_.Xdo(chain);
    }

    // What the instrument plays for a while from now, as the strongest of its 24 harmonics.
    double PitchHeard() {
        // A whole pass of the 32 sixteenths at 120 bpm goes by first, so that every step has
        // played what was drawn.
        SleepMs(4100);
        probe_->StartRecording();
        SleepMs(1500);
        const std::vector<std::int16_t> heard = probe_->StopRecording();
        if (Rms(heard) < 50) return 0;
        return StrongestHarmonic(heard, probe_->rate(), 30.625, 24);
    }

    std::string ParentOf(const std::string& window) const {
        const CommandResult tree = RunCommand({"xwininfo", "-tree", "-id", window}, x_.Env());
        const std::size_t at = tree.output.find("Parent window id: ");
        if (at == std::string::npos) return {};
        return tree.output.substr(at + 18, tree.output.find(' ', at + 18) - at - 18);
    }

    std::string RootWindow() const {
        const CommandResult root = RunCommand({"xwininfo", "-root"}, x_.Env());
        const std::size_t at = root.output.find("Window id: ");
        if (at == std::string::npos) return {};
        return root.output.substr(at + 11, root.output.find(' ', at + 11) - at - 11);
    }

    PrivateDisplay display_;
    XSession x_{display_};
    PrivateJack jack_{48000, 256};
    std::optional<JackProbe> probe_;
    TempDir dir_;
    const std::string log_ = dir_.path() + "/host.log";
};

TEST_P(PluginWindow, OpensEmbeddedAndAStrokeOnTheBoardChangesThePitchPlayed) {
    Child host = StartHost(HostEnv());
    ASSERT_TRUE(WaitForOutput(host)) << ReadFile(log_);
    const std::string window = x_.FindWindow(kMainWindow);
    ASSERT_FALSE(window.empty()) << ReadFile(log_);

    // Embedded: the window hangs in the host's window, not on the root as a window of its own,
    // and the board's green frame is on the screen where the host shows it.
    const std::string parent = ParentOf(window);
    ASSERT_FALSE(parent.empty());
    EXPECT_NE(parent, RootWindow());
    RunCommand({"import", "-window", "root", dir_.path() + "/screen.png"}, x_.Env());
    const std::optional<Pixel> frame = x_.PixelAt(window, 13, 200);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, (Pixel{0, 192, 0})) << "the board's frame is not shown";

    // Both oscillators on the sine, then the Tone lane drawn high and then low, while the host
    // plays: every stroke reaches the instrument through its ports only.
    ASSERT_TRUE(StartTransport());
    ASSERT_TRUE(Stroke(window, kOsc1SwatchX, kBoardBelow));
    ASSERT_TRUE(Stroke(window, kOsc2SwatchX, kBoardBelow));
    ASSERT_TRUE(Stroke(window, kToneSwatchX, kBoardHigh));
    const double high = PitchHeard();
    ASSERT_TRUE(Stroke(window, kToneSwatchX, kBoardLow));
    const double low = PitchHeard();
    EXPECT_GT(low, 0) << "nothing was heard after the low stroke";
    EXPECT_GT(high, low) << "the high stroke does not sound higher than the low one";
    EXPECT_TRUE(host.running()) << ReadFile(log_);
    EXPECT_EQ(Count(ReadFile(log_), kOpenFailure), 0) << ReadFile(log_);
}

// The board is an X window of its own inside the main window: a stroke on it must leave the
// keys with the plugin's window, where a window manager gives the host's window the focus.
TEST_P(PluginWindow, KeysReachTheWindowAfterAStrokeOnTheBoard) {
    PrivateWindowManager window_manager(display_);
    ASSERT_TRUE(window_manager.ready());
    Child host = StartHost(HostEnv());
    ASSERT_TRUE(WaitForOutput(host)) << ReadFile(log_);
    const std::string window = x_.FindWindow(kMainWindow);
    ASSERT_FALSE(window.empty()) << ReadFile(log_);
    ASSERT_TRUE(Stroke(window, kToneSwatchX, kBoardHigh));
    ASSERT_TRUE(x_.Xdo({"key", "F1"}));
    EXPECT_FALSE(x_.FindWindow("Gridlume Synth User Guide").empty())
        << "F1 after a stroke opened no user guide";
}

TEST_P(PluginWindow, AWindowThatCannotOpenIsOneLineInTheLogAndTheHostPlaysOn) {
    std::vector<std::string> env = HostEnv();
    env.push_back("GRIDLUME_EDITOR=" + dir_.path() + "/no-such-program");
    Child host = StartHost(env);
    ASSERT_TRUE(WaitForOutput(host)) << ReadFile(log_);
    SleepMs(500);
    EXPECT_TRUE(host.running()) << ReadFile(log_);
    const std::string log = ReadFile(log_);
    EXPECT_EQ(Count(log, kOpenFailure), 1) << log;
    EXPECT_NE(log.find(kOpenFailure + std::string("the gridlume program was not found")),
              std::string::npos)
        << log;
    // The instrument itself is untouched: a MIDI note still sounds.
    ASSERT_TRUE(probe_->Connect(probe_->midi_out(), "Gridlume Synth:control"));
    probe_->StartRecording();
    ASSERT_NE(probe_->SendMidi(0x90, 48 + 11, 100), 0u);
    SleepMs(400);
    EXPECT_GT(Rms(probe_->StopRecording()), 100);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PluginWindow, ::testing::Values("jalv.gtk3", "jalv.qt5"),
                         [](const auto& info) {
                             return std::string(info.param) == "jalv.gtk3" ? "Gtk3" : "Qt5";
                         });

}  // namespace
}  // namespace gridlume::testing
