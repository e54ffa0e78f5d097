// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a JACK client of a JACK server of the test's own (the dummy driver under a
// private name): its output recorded by the test's JACK client, MIDI sent from that client's
// MIDI port, and the keyboard box watched on a private X display.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "jack_probe.h"
#include "processes.h"
#include "x_session.h"

namespace gridlume::testing {
namespace {

using std::chrono::seconds;

constexpr double kBase = 30.625;
constexpr int kPulseRate = 44100;
constexpr int kBoxX = 398;  // beside the piano picture in `Pickeys`
constexpr int kBoxY = 60;
constexpr Pixel kGreen{0, 255, 0};
constexpr Pixel kBlack{0, 0, 0};

class JackSynth : public ::testing::Test {
  protected:
    void SetUp() override { Launch({"--audio", "jack"}, {}); }

    // The program with `arguments` and its MIDI input told to connect to the probe, whose MIDI
    // port exists before the program starts, for --midi-connect to find. Under --audio jack its
    // output is connected to the probe's input.
    void Launch(std::vector<std::string> arguments, std::vector<std::string> env) {
        ASSERT_TRUE(jack_.ready()) << "the private JACK server did not start";
        jack_.UseInThisProcess();
        probe_.emplace();
        ASSERT_TRUE(probe_->ok());
        const std::vector<std::string> jack_env = jack_.ClientEnv();
        env.insert(env.end(), jack_env.begin(), jack_env.end());
        env.push_back(display_.Env());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("XDG_RUNTIME_DIR=" + log_.path());
        arguments.insert(arguments.begin(), GRIDLUME_EXECUTABLE);
        arguments.insert(arguments.end(), {"--midi-connect", "gridlume-probe"});
        synth_.emplace(arguments, env, log_.path() + "/gridlume.log");
        main_window_ = x_.FindWindow("Quorvel Gridlume Synth");
        ASSERT_FALSE(main_window_.empty()) << Log();
        if (!pulse_) {
            ASSERT_TRUE(probe_->Connect("Gridlume Synth:out", probe_->audio_in())) << Log();
        }
    }

    // Decay 0 on the keyboard window holds every note; oscillator 2 on the plain sine.
    void HoldNotes() {
        ASSERT_TRUE(x_.Click(main_window_, 404, 16));  // "kbd"
        const std::string keyboard_window = x_.FindWindow("Gridlume Synth Keyboard Control");
        ASSERT_FALSE(keyboard_window.empty());
        ASSERT_TRUE(x_.Xdo({"mousemove", "--sync", "--window", keyboard_window, "272",
                            "60",        "click",  "1",        "key",           "Home",
                            "mousemove", "--sync", "--window", keyboard_window, "72",
                            "60",        "click",  "1",        "key",           "End"}));
    }

    // What the program plays: from the JACK graph, or from the sound server's monitor when it
    // plays through SDL2.
    std::vector<std::int16_t> Record(int ms) {
        if (pulse_) {
            MonitorRecording recording(*pulse_, kPulseRate);
            SleepMs(ms);
            return recording.Finish();
        }
        probe_->StartRecording();
        SleepMs(ms);
        return probe_->StopRecording();
    }

    void ExpectTone(int tone) {
        const int rate = pulse_ ? kPulseRate : probe_->rate();
        const std::vector<std::int16_t> audio = Record(500);
        ASSERT_GT(audio.size(), static_cast<std::size_t>(rate / 4));
        EXPECT_GT(Rms(audio), 300.0) << "nothing audible at tone " << tone;
        EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, rate, kBase, 24), tone * kBase);
    }

    // Sends each note's note-on and then its note-off, checking the box and the tone after each.
    struct Note {
        std::uint8_t status;
        std::uint8_t note;
        int tone;
    };
    void PlayAndRelease(const Note& n) {
        ASSERT_NE(probe_->SendMidi(n.status, n.note, 100), 0u);
        EXPECT_EQ(BoxBecomes(kGreen), kGreen) << "note " << int{n.note};
        ExpectTone(n.tone);
        ASSERT_NE(probe_->SendMidi(static_cast<std::uint8_t>(0x80 | (n.status & 0x0F)), n.note, 0),
                  0u);
        EXPECT_EQ(BoxBecomes(kBlack), kBlack) << "note-off " << int{n.note};
        // The release leaves the note to its envelope, which holds it.
        ExpectTone(n.tone);
    }

    Pixel Box() { return x_.PixelAt(main_window_, kBoxX, kBoxY).value_or(Pixel{-1, -1, -1}); }

    // The box's colour once it is `wanted`, or as it still stands after five seconds. A note
    // reaches the box through the engine's next period and the window's next redraw, which a
    // loaded machine can hold back far longer than either takes.
    Pixel BoxBecomes(const Pixel& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + seconds(5);
        Pixel box = Box();
        while (box != wanted && std::chrono::steady_clock::now() < deadline) {
            SleepMs(10);
            box = Box();
        }
        return box;
    }

    std::string Log() { return ReadFile(log_.path() + "/gridlume.log"); }

    // Waits up to ten seconds for `text` to appear in the program's output.
    bool LogShows(const std::string& text) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (Log().find(text) != std::string::npos) return true;
            SleepMs(100);
        }
        return false;
    }

    // Ends the program as a user does: Alt+X, then Yes, or Don't Save (alt+d) once something
    // was changed.
    void ExitWithYes(const std::string& answer = "alt+y") {
        ASSERT_TRUE(
            x_.Xdo({"mousemove", "--sync", "--window", main_window_, "100", "40", "key", "alt+x"}));
        const std::string question = x_.FindWindow("Exit Gridlume");
        ASSERT_FALSE(question.empty());
        // Shown is not yet focused: the question takes the focus a moment after it maps, and a
        // key sent before then goes to the window under the pointer instead.
        ASSERT_TRUE(x_.Xdo({"windowfocus", "--sync", question, "key", answer}));
        EXPECT_EQ(synth_->Wait(seconds(10)), 0) << Log();
    }

    TempDir log_;
    std::optional<PrivatePulse> pulse_;  // only when the program plays through SDL2
    PrivateJack jack_;
    PrivateDisplay display_;
    XSession x_{display_};
    std::optional<JackProbe> probe_;
    std::optional<Child> synth_;
    std::string main_window_;
};

TEST_F(JackSynth, AHeldKeyboardNoteSoundsAtItsPitchInTheJackGraph) {
    HoldNotes();
    ASSERT_TRUE(x_.Click(main_window_, 340, 60));
    ASSERT_TRUE(x_.Xdo({"key", "58"}));  // the M place: tone 12
    SleepMs(200);
    ExpectTone(12);
}

TEST_F(JackSynth, MidiNotesPlayTheirTonesAndNoteOffsTurnTheBoxBlack) {
    HoldNotes();
    EXPECT_EQ(Box(), kBlack);
    // Base 48: note 48 + k plays tone k + 1, on any channel.
    for (const Note& n : {Note{0x90, 59, 12}, Note{0x9F, 66, 19}, Note{0x94, 71, 24}}) {
        PlayAndRelease(n);
    }
    // Outside the 24 notes from the base nothing happens.
    ASSERT_NE(probe_->SendMidi(0x90, 72, 100), 0u);
    SleepMs(150);
    EXPECT_EQ(Box(), kBlack);
    ExpectTone(24);
    EXPECT_EQ(Log().find("MIDI"), std::string::npos) << Log();
}

// The MIDI input is a port of the output's own client: the program is one client on the server,
// and a note from the test's own MIDI port sounds at its pitch through it.
TEST_F(JackSynth, TheMidiPortIsOnTheOutputsOwnClient) {
    HoldNotes();
    ASSERT_EQ(probe_->ConnectionsOf(probe_->midi_out()),
              std::vector<std::string>{"Gridlume Synth:Gridlume Synth"})
        << Log();
    std::vector<std::string> ours;
    for (const std::string& client : probe_->ClientsOnTheServer()) {
        if (client.rfind("Gridlume Synth", 0) == 0) ours.push_back(client);
    }
    EXPECT_EQ(ours, std::vector<std::string>{"Gridlume Synth"});
    ASSERT_NE(probe_->SendMidi(0x90, 63, 100), 0u);
    EXPECT_EQ(BoxBecomes(kGreen), kGreen);
    ExpectTone(16);
    EXPECT_EQ(Log(), "");
}

constexpr const char* kOutputLost =
    "Gridlume Synth: the sound output was lost: its device or sound server went away\n";
constexpr const char* kMidiLost =
    "Gridlume Synth: the MIDI input was lost: its JACK server went away\n";
constexpr const char* kOutputBack = "Gridlume Synth: the sound output is back\n";
constexpr const char* kMidiBack = "Gridlume Synth: the MIDI input is back\n";

TEST_F(JackSynth, SurvivesTheJackServerStoppingAndSaysSoOnce) {
    ASSERT_TRUE(x_.Click(main_window_, 212, 60));  // "play"
    SleepMs(500);
    jack_.Kill();
    SleepMs(2500);
    ASSERT_TRUE(synth_->running()) << Log();
    ASSERT_TRUE(x_.Click(main_window_, 297, 16));  // "osc": still answering
    EXPECT_FALSE(x_.FindWindow("Gridlume Synth Oscilator Control").empty());
    // The output's loss and the MIDI input's, once each, and nothing else, whichever came first.
    const std::string log = Log();
    EXPECT_TRUE(log == std::string(kOutputLost) + kMidiLost ||
                log == std::string(kMidiLost) + kOutputLost)
        << log;
    ExitWithYes();
}

// The server stops mid-note and a new one starts under its name: the output port and the MIDI
// port come back by themselves, the held note sounds again at its pitch, MIDI plays again, and
// each loss and each return is said once.
TEST_F(JackSynth, ComesBackWithTheJackServerAndSaysSoOnce) {
    HoldNotes();
    ASSERT_TRUE(x_.Click(main_window_, 340, 60));
    ASSERT_TRUE(x_.Xdo({"key", "58"}));  // the M place: tone 12, held
    SleepMs(200);
    ExpectTone(12);

    jack_.Kill();
    probe_.reset();  // the test's own client of the server that went away
    ASSERT_TRUE(LogShows(kOutputLost)) << Log();
    ASSERT_TRUE(LogShows(kMidiLost)) << Log();
    // The program is held while the new server and the probe start, so that it joins a server on
    // which the probe's MIDI port already exists, as a keyboard would that came up with it.
    ASSERT_EQ(kill(synth_->pid(), SIGSTOP), 0);
    const bool restarted = jack_.Restart();
    if (restarted) probe_.emplace();
    ASSERT_EQ(kill(synth_->pid(), SIGCONT), 0);
    ASSERT_TRUE(restarted) << "the private JACK server did not start again";
    ASSERT_TRUE(probe_->ok());
    ASSERT_TRUE(LogShows(kOutputBack)) << Log();
    ASSERT_TRUE(LogShows(kMidiBack)) << Log();

    ASSERT_TRUE(probe_->Connect("Gridlume Synth:out", probe_->audio_in())) << Log();
    SleepMs(200);
    ExpectTone(12);  // the same note, still held
    ASSERT_FALSE(probe_->ConnectionsOf(probe_->midi_out()).empty())
        << "--midi-connect did not reach the probe again: " << Log();
    PlayAndRelease(Note{0x90, 66, 19});

    const std::string log = Log();
    for (const char* line : {kOutputLost, kMidiLost, kOutputBack, kMidiBack}) {
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos;
             at = log.find(line, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << line << "in:\n" << log;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    ExitWithYes("alt+d");  // the keyboard window was changed
}

// Ended while the JACK server is frozen: neither the output nor the MIDI port may wait for it.
TEST_F(JackSynth, EndsWhileTheJackServerIsFrozen) {
    ASSERT_TRUE(x_.Click(main_window_, 212, 60));  // "play"
    SleepMs(500);
    jack_.Freeze();
    SleepMs(300);
    ASSERT_TRUE(
        x_.Xdo({"mousemove", "--sync", "--window", main_window_, "100", "40", "key", "alt+x"}));
    const std::string question = x_.FindWindow("Exit Gridlume");
    ASSERT_FALSE(question.empty());
    ASSERT_TRUE(x_.Xdo({"windowfocus", "--sync", question, "key", "alt+y"}));
    const std::optional<int> status = synth_->Wait(seconds(2));
    jack_.Thaw();
    EXPECT_EQ(status, 0) << "still running with the server frozen: " << Log();
}

// With --verbose the output says what it obtained once it plays, and its callback's figures as
// the program ends.
class VerboseJackSynth : public JackSynth {
  protected:
    void SetUp() override { Launch({"--audio", "jack", "--verbose"}, {}); }
};

TEST_F(VerboseJackSynth, SaysWhatItObtainedAtTheStartAndTheCallbackFiguresAtTheEnd) {
    const std::string start =
        "Gridlume Synth: sound output: JACK client \"Gridlume Synth\" on "
        "the server \"" +
        jack_.name() + "\", 44100 Hz, period 256 frames";
    ASSERT_TRUE(LogShows(start)) << Log();
    ASSERT_TRUE(x_.Click(main_window_, 340, 60));  // the keyboard box takes the focus
    ExitWithYes();
    std::vector<std::string> lines;
    std::istringstream log(Log());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << Log();
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    // By the end the output is released; what is left to say is how its callback fared.
    EXPECT_EQ(lines[1].rfind("Gridlume Synth: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("; callback so far: "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("callback so far: 0 periods"), std::string::npos) << lines[1];
}

// Playing through SDL2 on a machine without an ALSA sequencer (an empty ALSA configuration
// defines none, whatever the machine has) while a JACK server runs: the MIDI input is a JACK MIDI
// port, and its notes sound through the sound server.
class JackMidiBesideSdl : public JackSynth {
  protected:
    void SetUp() override {
        pulse_.emplace();
        ASSERT_TRUE(pulse_->ready()) << "the private sound server did not start";
        std::ofstream(log_.path() + "/empty-alsa.conf").close();
        std::vector<std::string> env = pulse_->ClientEnv();
        env.insert(env.end(), {"SDL_AUDIODRIVER=pulseaudio",
                               "ALSA_CONFIG_PATH=" + log_.path() + "/empty-alsa.conf"});
        Launch({}, env);
    }
};

TEST_F(JackMidiBesideSdl, WithoutASequencerTheMidiInputIsAJackPortAndItsNotesPlay) {
    HoldNotes();
    EXPECT_EQ(Box(), kBlack);
    ASSERT_FALSE(probe_->ConnectionsOf(probe_->midi_out()).empty())
        << "--midi-connect did not reach the probe: " << Log();
    for (const Note& n : {Note{0x90, 59, 12}, Note{0x9F, 67, 20}}) PlayAndRelease(n);
    EXPECT_EQ(Log(), "");
}

// With no MIDI system at all (no ALSA sequencer, no JACK server) the program plays on; only
// --midi-connect, which asked for MIDI, earns a line, and it says why.
struct NoMidiCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string log;
};

void PrintTo(const NoMidiCase& c, std::ostream* out) {
    *out << c.name;
}

class WithoutMidi : public ::testing::TestWithParam<NoMidiCase> {};

TEST_P(WithoutMidi, TheProgramPlaysOnAndOnlyAskingForMidiEarnsALine) {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private sound server did not start";
    PrivateDisplay display;
    XSession x(display);
    TempDir dir;
    std::ofstream(dir.path() + "/empty-alsa.conf").close();
    std::vector<std::string> env = pulse.ClientEnv();
    env.insert(env.end(),
               {display.Env(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=pulseaudio",
                "ALSA_CONFIG_PATH=" + dir.path() + "/empty-alsa.conf",
                "JACK_DEFAULT_SERVER=gridlume-test-no-such-server", "JACK_NO_START_SERVER=1"});
    std::vector<std::string> argv = {GRIDLUME_EXECUTABLE};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    Child synth(argv, env, dir.path() + "/gridlume.log");
    const std::string main_window = x.FindWindow("Quorvel Gridlume Synth");
    ASSERT_FALSE(main_window.empty()) << ReadFile(dir.path() + "/gridlume.log");
    SleepMs(500);
    EXPECT_TRUE(synth.running());
    // The program still answers: "osc" opens its window.
    ASSERT_TRUE(x.Click(main_window, 297, 16));
    EXPECT_FALSE(x.FindWindow("Gridlume Synth Oscilator Control").empty());
    EXPECT_EQ(ReadFile(dir.path() + "/gridlume.log"), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutMidi,
    ::testing::Values(
        NoMidiCase{"Silent", {}, ""},
        NoMidiCase{
            "MidiConnectSaysWhy",
            {"--midi-connect", "Keystation"},
            "Gridlume Synth: MIDI input is off: there is no ALSA sequencer (error creating "
            "ALSA sequencer client object) and no JACK server (JACK server not running?)\n"}),
    [](const ::testing::TestParamInfo<NoMidiCase>& info) { return std::string(info.param.name); });

TEST(WithoutJack, StartUpPrintsOneLineAndExitsWithStatusOne) {
    PrivateDisplay display;
    TempDir dir;
    Child synth({GRIDLUME_EXECUTABLE, "--audio", "jack"},
                {display.Env(), "JACK_DEFAULT_SERVER=gridlume-test-no-such-server",
                 "JACK_NO_START_SERVER=1", "XDG_RUNTIME_DIR=" + dir.path(), "QT_QPA_PLATFORM=xcb"},
                dir.path() + "/out.log");
    EXPECT_EQ(synth.Wait(seconds(20)), 1);
    const std::string out = ReadFile(dir.path() + "/out.log");
    EXPECT_EQ(out, "Gridlume Synth: no sound output could be opened: no JACK server is running\n");
}

}  // namespace
}  // namespace gridlume::testing
