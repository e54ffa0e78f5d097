// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kRecordRate = 44100;
constexpr double kBase = 30.625;
// How long the program may take to end once asked, even with its sound server frozen.
constexpr seconds kEndBound{2};

struct WavSamples {
    int rate = 0;
    std::vector<std::int16_t> samples;
};

WavSamples ReadWav(const std::string& path) {
    SF_INFO info = {};
    WavSamples wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return wav;
    wav.rate = info.samplerate;
    wav.samples.resize(static_cast<std::size_t>(info.frames));
    sf_read_short(file, wav.samples.data(), info.frames);
    sf_close(file);
    return wav;
}

// The real program on a display and a sound server of the test's own, driven with real X input
// events and heard through the null sink's monitor. The server is a stock PulseAudio unless
// GRIDLUME_TEST_SOUND_SERVER=pipewire says otherwise, so every test here runs on either.
class RunningSynth : public ::testing::Test {
  protected:
    explicit RunningSynth(const std::optional<XkbLayout>& layout = std::nullopt,
                          SoundServer server = SoundServerFromEnvironment())
        : pulse_(server), display_(layout) {}

    void SetUp() override {
        ASSERT_TRUE(pulse_.ready()) << "the private sound server did not start";
        Launch(pulse_.ClientEnv(), Arguments());
        main_window_ = FindWindow(MainTitle());
        ASSERT_FALSE(main_window_.empty()) << ReadFile(log_.path() + "/gridlume.log");
    }

    // The program's arguments; none, so the program picks its own sound output.
    virtual std::vector<std::string> Arguments() const { return {}; }
    // The main window's title, which names the file opened at start-up.
    virtual std::string MainTitle() const { return "Quorvel Gridlume Synth"; }
    // SDL2's driver, should the program choose SDL2: its PulseAudio one unless told.
    virtual std::string SdlDriver() const { return "pulseaudio"; }

    void Launch(std::vector<std::string> env, const std::vector<std::string>& arguments = {}) {
        env.push_back(display_.Env());
        env.push_back("SDL_AUDIODRIVER=" + SdlDriver());
        env.push_back("QT_QPA_PLATFORM=xcb");
        // What the program keeps between runs (window places, the last folder) stays in the
        // test's own folder, the same one for each start within a test.
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) {
                return e.rfind("XDG_CONFIG_HOME=", 0) == 0;
            })) {
            env.push_back("XDG_CONFIG_HOME=" + log_.path() + "/config");
        }
        std::vector<std::string> argv = {GRIDLUME_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        synth_.emplace(argv, env, log_.path() + "/gridlume.log");
    }

    std::vector<std::string> XEnv() const { return {display_.Env()}; }

    std::string FindWindow(const std::string& title, int seconds = 15) {
        const CommandResult found =
            RunCommand({"timeout", std::to_string(seconds), "xdotool", "search", "--sync",
                        "--onlyvisible", "--name", "^" + title + "$"},
                       XEnv());
        if (found.status != 0) return {};
        return found.output.substr(0, found.output.find('\n'));
    }

    // Runs one xdotool command line: a chain of its commands.
    void Xdo(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RunCommand(argv, XEnv()).status, 0);
    }

    // A click at a point of the main window's client area, in pixels.
    void Click(int x, int y) {
        Xdo({"mousemove", "--sync", "--window", main_window_, std::to_string(x), std::to_string(y),
             "click", "1"});
    }

    // A left-button stroke across the drawing board at board pixel height `y`, one move onto each
    // step (the board rounds x to the nearest step, so step k lies around 16 k pixels). Qt folds
    // motion events that queue up while its thread is busy into the last one, and a fast stroke on
    // a loaded machine skipped steps: each move waits a little, and the stroke is drawn three
    // times, which writes the same values again.
    void Stroke(int y) {
        constexpr int kBoardLeft = 16;  // (240, 1320) in layout units
        constexpr int kBoardTop = 88;
        constexpr int kSteps = 32;
        constexpr int kStepPixels = 16;  // 512 pixels, 32 steps
        std::vector<std::string> chain;
        for (int pass = 0; pass < 3; ++pass) {
            chain.insert(chain.end(), {"mousemove", "--sync", "--window", main_window_,
                                       std::to_string(kBoardLeft + 1),
                                       std::to_string(kBoardTop + y), "mousedown", "1"});
            for (int step = 0; step < kSteps; ++step) {
                chain.insert(chain.end(), {"mousemove", "--window", main_window_,
                                           std::to_string(kBoardLeft + step * kStepPixels + 2),
                                           std::to_string(kBoardTop + y), "sleep", "0.01"});
            }
            chain.insert(chain.end(), {"mouseup", "1"});
        }
        Xdo(chain);
    }

    std::vector<std::int16_t> Record(int ms) {
        MonitorRecording recording(pulse_, kRecordRate);
        SleepMs(ms);
        return recording.Finish();
    }

    void ExpectPitch(const std::vector<std::int16_t>& audio, double expected) {
        ASSERT_GT(audio.size(), static_cast<std::size_t>(kRecordRate / 2));
        EXPECT_GT(Rms(audio), 300.0) << "nothing audible was recorded";
        // The length most cycles have: a dropout on a busy machine adds or cuts a crossing, and
        // the program's own output keeps the private server's buffer short.
        EXPECT_NEAR(MedianCycleFrequency(audio, kRecordRate), expected, expected * 0.03);
        EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kRecordRate, kBase, 24), expected);
    }

    std::string Log() { return ReadFile(log_.path() + "/gridlume.log"); }

    // Waits up to ten seconds for `text` in the program's output.
    bool LogShows(const std::string& text) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (Log().find(text) != std::string::npos) return true;
            SleepMs(100);
        }
        return false;
    }

    static int Occurrences(const std::string& log, const std::string& text) {
        int count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    // Takes the keyboard window's "Decay" slider, the seventh from the left, to its minimum 0 with
    // Home, so that a note holds after its attack; then, after `quiet_ms` of silence in which the
    // output rests, plays `key` on the keyboard box.
    void HoldNote(const std::string& key, int quiet_ms = 0) {
        Click(404, 16);  // "kbd"
        const std::string keyboard_window = FindWindow("Gridlume Synth Keyboard Control");
        ASSERT_FALSE(keyboard_window.empty());
        Xdo({"mousemove", "--sync", "--window", keyboard_window, "272", "60", "click", "1", "key",
             "Home"});
        Click(340, 60);  // the keyboard box takes the focus
        SleepMs(quiet_ms);
        Xdo({"key", key});
    }

    void AnswerExitWithYes() {
        Xdo({"mousemove", "--sync", "--window", main_window_, "100", "40", "key", "alt+x"});
        ASSERT_FALSE(FindWindow("Exit Gridlume").empty());
        Xdo({"key", "alt+y"});
    }

    TempDir log_;
    PrivatePulse pulse_;
    PrivateDisplay display_;
    std::optional<Child> synth_;
    std::string main_window_;
};

TEST_F(RunningSynth, HeldKeyboardNoteSoundsAtItsPitch) {
    HoldNote("m", 2000);  // tone 12, pressed after a long rest
    SleepMs(300);
    ExpectPitch(Record(1500), 12 * kBase);
}

TEST_F(RunningSynth, SoundComesBackWhenTheServerIsRestarted) {
    HoldNote("m");
    SleepMs(500);
    pulse_.Kill();
    const std::string loss = "Gridlume Synth: the sound output was lost";
    ASSERT_TRUE(LogShows(loss)) << Log();
    ASSERT_TRUE(pulse_.Restart()) << "the private sound server did not start again";
    const std::string back = "Gridlume Synth: the sound output is back";
    ASSERT_TRUE(LogShows(back)) << Log();
    SleepMs(300);
    ExpectPitch(Record(1500), 12 * kBase);  // the same note, still held
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, loss), 1) << log;
    EXPECT_EQ(Occurrences(log, back), 1) << log;
    ASSERT_TRUE(synth_->running()) << log;
}

TEST_F(RunningSynth, DrawnPatternPlaysAtTheDrawnPitch) {
    // The Tone pen is the pen at start-up. Height 100 px is 1500 layout units: Tone value 7,
    // harmonic 17.
    Stroke(100);
    Click(440, 456);  // the "Decay" swatch
    Stroke(2);        // Decay 0 on every step: each note holds until the next
    Click(212, 60);   // "play"
    SleepMs(800);
    ExpectPitch(Record(1500), 17 * kBase);
}

TEST_F(RunningSynth, SurvivesTheSoundServerStopping) {
    Click(212, 60);  // "play"
    SleepMs(500);
    pulse_.Kill();
    SleepMs(2500);
    ASSERT_TRUE(synth_->running()) << Log();
    // Still responding: a tool window opens from its button.
    Click(297, 16);  // "osc"
    EXPECT_FALSE(FindWindow("Gridlume Synth Oscilator Control").empty());
    const std::string log = Log();
    const std::string loss = "Gridlume Synth: the sound output was lost";
    ASSERT_NE(log.find(loss), std::string::npos) << log;
    EXPECT_EQ(log.find(loss, log.find(loss) + 1), std::string::npos) << "reported twice";
    // Alt+X asks; Yes ends the program at once.
    AnswerExitWithYes();
    EXPECT_EQ(synth_->Wait(seconds(10)), 0);
}

// A home of the test's own, so that a recording lands where the test can find it, started with
// a pattern file that is refused.
class RecordingSynth : public RunningSynth {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pulse_.ready()) << "the private sound server did not start";
        std::filesystem::create_directory(home_.path() + "/Music");
        std::ofstream(home_.path() + "/bad.gridlume") << "{\"format\": \"gridlume-pattern\"}";
        std::vector<std::string> env = pulse_.ClientEnv();
        // The sound server's client settings name their files outright, so HOME can move.
        std::erase_if(env, [](const std::string& e) { return e.rfind("HOME=", 0) == 0; });
        env.push_back("HOME=" + home_.path());
        env.push_back("XDG_CONFIG_HOME=" + home_.path() + "/.config");
        Launch(env, {home_.path() + "/bad.gridlume"});
        main_window_ = FindWindow("Quorvel Gridlume Synth");
        ASSERT_FALSE(main_window_.empty()) << Log();
        // The refusal is shown as Ctrl+O shows one, and holds the windows until it is answered.
        const std::string refusal = FindWindow("Gridlume Synth");
        ASSERT_FALSE(refusal.empty()) << Log();
        Xdo({"windowfocus", "--sync", refusal, "key", "Return"});
        for (int wait = 0; wait < 50 && !FindWindow("Gridlume Synth", 1).empty(); ++wait) {
            SleepMs(100);
        }
    }

    std::vector<std::string> Recordings() {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/Music")) {
            if (entry.path().extension() == ".wav") found.push_back(entry.path().string());
        }
        return found;
    }

    TempDir home_;
};

TEST_F(RecordingSynth, StartsDespiteABadFileAndRecordsTheHeldNoteAtItsPitch) {
    EXPECT_NE(Log().find("Gridlume Synth: " + home_.path() + "/bad.gridlume: version is missing"),
              std::string::npos)
        << Log();
    Click(404, 16);  // "kbd"
    const std::string keyboard_window = FindWindow("Gridlume Synth Keyboard Control");
    ASSERT_FALSE(keyboard_window.empty());
    Xdo({"mousemove", "--sync", "--window", keyboard_window, "272", "60", "click", "1", "key",
         "Home"});  // "Decay" to 0, so the note holds
    Click(340, 60);
    Xdo({"key", "m"});  // tone 12
    SleepMs(300);
    Xdo({"key", "ctrl+r"});
    SleepMs(1500);
    Xdo({"key", "ctrl+r"});
    // Stopping says where the file went.
    ASSERT_FALSE(FindWindow("Gridlume Synth").empty()) << Log();
    const std::vector<std::string> recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u) << Log();
    EXPECT_EQ(std::filesystem::path(recordings[0]).filename().string().rfind("gridlume-", 0), 0u);
    const WavSamples wav = ReadWav(recordings[0]);
    ASSERT_GT(wav.samples.size(), static_cast<std::size_t>(wav.rate));  // about 1.5 s
    EXPECT_LT(wav.samples.size(), static_cast<std::size_t>(wav.rate) * 3);
    EXPECT_GT(Rms(wav.samples), 300.0);
    EXPECT_DOUBLE_EQ(StrongestHarmonic(wav.samples, wav.rate, kBase, 24), 12 * kBase);
}

TEST_F(RecordingSynth, ATerminationSignalFinishesTheRecordingFirst) {
    Click(340, 60);  // the piano picture takes the focus; the shortcut works from anywhere
    Xdo({"key", "ctrl+r"});
    SleepMs(800);
    ASSERT_EQ(Recordings().size(), 1u) << Log();
    ASSERT_EQ(::kill(synth_->pid(), SIGTERM), 0);
    EXPECT_EQ(synth_->Wait(seconds(10)), 0) << Log();

    const std::string recording = Recordings().at(0);
    EXPECT_NE(Log().find("Gridlume Synth: Recorded "), std::string::npos) << Log();
    EXPECT_NE(Log().find(" to " + recording + "."), std::string::npos) << Log();
    EXPECT_EQ(Log().find("lost"), std::string::npos) << Log();
    const WavSamples wav = ReadWav(recording);
    EXPECT_GT(wav.samples.size(), static_cast<std::size_t>(wav.rate) / 2) << "about 0.8 s";
}

// One lane as a pattern file writes it: `value` on all 32 steps.
std::string LaneText(int value) {
    std::string lane = "[";
    for (int step = 0; step < 32; ++step) lane += (step == 0 ? "" : ",") + std::to_string(value);
    return lane + "]";
}

// A pattern file whose every lane holds `value` on all 32 steps, with no stored presets.
std::string UniformPatternFile(int value) {
    const std::string lane = LaneText(value);
    std::string pattern;
    for (const char* name :
         {"Tone", "Osc1", "Osc2", "AM1", "AM2", "FM", "VOL", "Decay", "Attack"}) {
        pattern += (pattern.empty() ? "\"" : ", \"") + std::string(name) + "\": " + lane;
    }
    return "{\"format\": \"gridlume-pattern\", \"version\": 1, \"steps\": 32, \"speed_ms\": 200, "
           "\"pattern\": {" +
           pattern +
           "}, \"presets\": [null, null, null, null, null, null], "
           "\"keyboard\": {\"Osc1\": 0, \"Osc2\": 0, \"AM1\": 100, \"AM2\": 100, \"FM\": 100, "
           "\"Attack\": 25, \"Decay\": 10, \"VOL\": 10}}";
}

// The real program with a pattern file open, whose work then changes without being saved.
class UnsavedWorkSynth : public RunningSynth {
  protected:
    UnsavedWorkSynth() { std::ofstream(file_) << UniformPatternFile(1); }
    std::vector<std::string> Arguments() const override { return {file_}; }
    std::string MainTitle() const override { return "song.gridlume — Quorvel Gridlume Synth"; }

    TempDir folder_;
    std::string file_ = folder_.path() + "/song.gridlume";
};

// Exit and the window manager ask about unsaved work; a termination signal cannot wait for an
// answer, and the session ending or a kill must still end the program.
TEST_F(UnsavedWorkSynth, ATerminationSignalEndsWithoutAskingAndLeavesTheFile) {
    Stroke(100);
    ASSERT_EQ(::kill(synth_->pid(), SIGTERM), 0);
    EXPECT_EQ(synth_->Wait(kEndBound), 0) << Log();
    EXPECT_EQ(ReadFile(file_), UniformPatternFile(1));
}

// The exit question under a real window manager, asked by Exit and by the window manager's
// close (Alt+F4), in each state of the work: never saved, saved and unchanged, saved and changed.
enum class Asked { ByExit, ByWindowManager };
enum class Question { None, ExitOnly, UnsavedWork };
enum class Answer { None, Yes, Save, DontSave, Cancel };
enum class Afterwards {
    FileAsOpened,
    FileHoldsTheStroke,
    ChosenNameHoldsTheStroke,
    NothingWritten,
};

struct ExitCase {
    const char* name;
    bool opened_file;  // started with song.gridlume, else with no file
    bool changed;      // a stroke drawn after the start
    Asked asked;
    Question question;  // what comes up
    Answer answer;
    bool ends;
    Afterwards afterwards;
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

// The Tone pen's stroke at board height 100 px writes Tone 7 on every step.
const std::string kStrokeTone = "\"Tone\": " + LaneText(7);

class ExitUnderAWindowManager : public RunningSynth,
                                public ::testing::WithParamInterface<ExitCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window_manager_.ready()) << "the window manager did not start";
        if (GetParam().opened_file) std::ofstream(file_) << UniformPatternFile(1);
        RunningSynth::SetUp();
    }

    std::vector<std::string> Arguments() const override {
        if (GetParam().opened_file) return {file_};
        return {};
    }
    std::string MainTitle() const override {
        return GetParam().opened_file ? "song.gridlume — Quorvel Gridlume Synth"
                                      : "Quorvel Gridlume Synth";
    }

    PrivateWindowManager window_manager_{display_};
    TempDir folder_;
    std::string file_ = folder_.path() + "/song.gridlume";
    std::string chosen_ = folder_.path() + "/drawn.gridlume";
};

TEST_P(ExitUnderAWindowManager, AsksAboutUnsavedWorkAndLosesNothing) {
    const ExitCase& c = GetParam();
    if (c.changed) {
        Stroke(100);
        // The title marks the change before anything asks about it.
        if (c.opened_file) {
            ASSERT_FALSE(FindWindow("song.gridlume\\* — Quorvel Gridlume Synth").empty()) << Log();
        }
    }
    if (c.asked == Asked::ByExit) {
        Xdo({"mousemove", "--sync", "--window", main_window_, "100", "40", "key", "alt+x"});
    } else {
        Xdo({"windowactivate", "--sync", main_window_, "key", "alt+F4"});
    }

    if (c.question == Question::None) {
        EXPECT_EQ(synth_->Wait(kEndBound), 0) << "still running after Alt+F4: " << Log();
    } else {
        const std::string question = FindWindow("Exit Gridlume");
        ASSERT_FALSE(question.empty()) << Log();
        // Each answer is a key only its own question has, so the wrong question cannot pass:
        // Yes is on the plain exit question only, Don't Save on the unsaved work's only, and
        // Return is No on the plain one but Save on the other.
        const char* keys = "";
        switch (c.answer) {
            case Answer::Yes:
                keys = "alt+y";
                break;
            case Answer::Save:
                keys = "Return";
                break;
            case Answer::DontSave:
                keys = "alt+d";
                break;
            case Answer::Cancel:
                keys = "Escape";
                break;
            case Answer::None:
                FAIL() << "a question needs an answer";
        }
        Xdo({"windowfocus", "--sync", question, "key", keys});
        if (c.answer == Answer::Save && !c.opened_file) {
            // Saving work that never had a file asks for its name first.
            const std::string dialog = FindWindow("Save pattern");
            ASSERT_FALSE(dialog.empty()) << Log();
            Xdo({"windowfocus", "--sync", dialog, "type", chosen_});
            Xdo({"key", "Return"});
        }
        if (c.ends) {
            EXPECT_EQ(synth_->Wait(seconds(10)), 0) << Log();
        } else {
            SleepMs(1000);
            EXPECT_TRUE(synth_->running()) << Log();
            EXPECT_TRUE(FindWindow("Exit Gridlume", 1).empty()) << "the question is still up";
        }
    }

    switch (c.afterwards) {
        case Afterwards::FileAsOpened:
            EXPECT_EQ(ReadFile(file_), UniformPatternFile(1));
            break;
        case Afterwards::FileHoldsTheStroke:
            EXPECT_NE(ReadFile(file_).find(kStrokeTone), std::string::npos) << ReadFile(file_);
            break;
        case Afterwards::ChosenNameHoldsTheStroke:
            EXPECT_NE(ReadFile(chosen_).find(kStrokeTone), std::string::npos) << ReadFile(chosen_);
            break;
        case Afterwards::NothingWritten:
            EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, ExitUnderAWindowManager,
    ::testing::Values(
        ExitCase{"NeverSavedChangedExitSaveAsksForAName", false, true, Asked::ByExit,
                 Question::UnsavedWork, Answer::Save, true, Afterwards::ChosenNameHoldsTheStroke},
        ExitCase{"NeverSavedChangedCloseCancelStays", false, true, Asked::ByWindowManager,
                 Question::UnsavedWork, Answer::Cancel, false, Afterwards::NothingWritten},
        ExitCase{"SavedUnchangedExitAsksOnlyToExit", true, false, Asked::ByExit, Question::ExitOnly,
                 Answer::Yes, true, Afterwards::FileAsOpened},
        ExitCase{"SavedUnchangedCloseEndsAtOnce", true, false, Asked::ByWindowManager,
                 Question::None, Answer::None, true, Afterwards::FileAsOpened},
        ExitCase{"SavedChangedExitDontSaveLeavesTheFile", true, true, Asked::ByExit,
                 Question::UnsavedWork, Answer::DontSave, true, Afterwards::FileAsOpened},
        ExitCase{"SavedChangedCloseSaveWritesTheFile", true, true, Asked::ByWindowManager,
                 Question::UnsavedWork, Answer::Save, true, Afterwards::FileHoldsTheStroke}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

void PrintTo(const Geometry& g, std::ostream* out) {
    *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The windows where the user left them, after the program really ended and started again under a
// window manager that frames and places them.
class RestartUnderAWindowManager : public RunningSynth {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window_manager_.ready()) << "the window manager did not start";
        RunningSynth::SetUp();
    }

    // Where the X server has a window, on the screen; empty when it cannot tell.
    std::optional<Geometry> GeometryOf(const std::string& window) {
        const CommandResult said =
            RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, XEnv());
        if (said.status != 0) return std::nullopt;
        const auto field = [&said](const std::string& name) {
            const std::size_t at = said.output.find(name + "=");
            if (at == std::string::npos) return -1;
            return std::stoi(said.output.substr(at + name.size() + 1));
        };
        return Geometry{field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
    }

    std::string ShowOscillatorWindow() {
        Click(297, 16);  // "osc"
        return FindWindow("Gridlume Synth Oscilator Control");
    }

    void ExitAndStartAgain(const std::vector<std::string>& arguments) {
        AnswerExitWithYes();
        ASSERT_EQ(synth_->Wait(seconds(10)), 0) << Log();
        Launch(pulse_.ClientEnv(), arguments);
        main_window_ = FindWindow(MainTitle());
        ASSERT_FALSE(main_window_.empty()) << Log();
    }

    PrivateWindowManager window_manager_{display_};
};

TEST_F(RestartUnderAWindowManager, WindowPlacesComeBackAndResetWindowsForgetsThem) {
    std::string tool = ShowOscillatorWindow();
    ASSERT_FALSE(tool.empty());
    const std::optional<Geometry> fixed_main = GeometryOf(main_window_);
    const std::optional<Geometry> fixed_tool = GeometryOf(tool);
    ASSERT_TRUE(fixed_main && fixed_tool);
    Xdo({"windowmove", "--sync", main_window_, "130", "95"});
    Xdo({"windowmove", "--sync", tool, "720", "510", "windowsize", "--sync", tool,
         std::to_string(fixed_tool->width + 40), std::to_string(fixed_tool->height + 30)});
    SleepMs(300);  // the window manager's answer to the last configure
    const std::optional<Geometry> moved_main = GeometryOf(main_window_);
    const std::optional<Geometry> moved_tool = GeometryOf(tool);
    ASSERT_TRUE(moved_main && moved_tool);
    ASSERT_NE(*moved_main, *fixed_main);
    ASSERT_NE(*moved_tool, *fixed_tool);

    ExitAndStartAgain({});
    tool = ShowOscillatorWindow();
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ(GeometryOf(main_window_), moved_main);
    EXPECT_EQ(GeometryOf(tool), moved_tool);

    ExitAndStartAgain({"--reset-windows"});
    tool = ShowOscillatorWindow();
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ(GeometryOf(main_window_), fixed_main);
    EXPECT_EQ(GeometryOf(tool), fixed_tool);
}

// The same physical keys under layouts that print other letters on them (or move the letters
// elsewhere): each of the twelve places still plays its tone.
struct Layout {
    const char* name;
    XkbLayout xkb;
    std::string z_place;  // what the layout prints where US has Z
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class KeyPositions : public RunningSynth, public ::testing::WithParamInterface<Layout> {
  protected:
    KeyPositions() : RunningSynth(GetParam().xkb) {}

    void SetUp() override {
        // The display really has the layout, so a US keymap cannot pass for it.
        const CommandResult keymap = RunCommand({"xkbcomp", "-xkb", display_.name(), "-"});
        ASSERT_EQ(keymap.status, 0);
        ASSERT_EQ(SymbolOf(keymap.output, "AB01"), GetParam().z_place) << keymap.output;
        RunningSynth::SetUp();
    }

    // The first symbol a keymap in xkbcomp's words gives the key called `key`.
    static std::string SymbolOf(const std::string& keymap, const std::string& key) {
        const std::string symbols = "symbols[Group1]= [";
        const std::size_t at = keymap.find(symbols, keymap.find("key <" + key + "> {"));
        if (at == std::string::npos) return {};
        const std::size_t first = keymap.find_first_not_of(' ', at + symbols.size());
        return keymap.substr(first, keymap.find_first_of(", ]", first) - first);
    }
};

TEST_P(KeyPositions, EveryNoteKeyPlaysItsToneByPlace) {
    Click(404, 16);  // "kbd"
    const std::string keyboard_window = FindWindow("Gridlume Synth Keyboard Control");
    ASSERT_FALSE(keyboard_window.empty());
    Xdo({"mousemove", "--sync", "--window", keyboard_window, "272", "60", "click", "1", "key",
         "Home"});  // "Decay" to 0: each note holds until the next
    // The second slider to its maximum puts oscillator 2 on the plain sine too: its stepped sine
    // carries more of a low tone's energy in its overtones than in the fundamental.
    Xdo({"mousemove", "--sync", "--window", keyboard_window, "72", "60", "click", "1", "key",
         "End"});
    // The cut stage the keyboard's notes pass through multiplies the lowest tones up to tenfold,
    // and what overflows a byte keeps the table's old value; a quiet level (the keyboard's VOL at
    // 90: its maximum, then ten single steps back up; Attack 1, so the level stops at 10 exactly)
    // keeps every tone clean enough to be told by its strongest harmonic.
    Xdo({"mousemove", "--sync", "--window", keyboard_window, "232", "60", "click", "1", "key",
         "Home"});
    Xdo({"mousemove", "--sync", "--window", keyboard_window,
         "312",       "60",     "click",    "1",
         "key",       "End",    "Up",       "Up",
         "Up",        "Up",     "Up",       "Up",
         "Up",        "Up",     "Up",       "Up"});
    Click(340, 60);
    // The X keycodes of the US places Z S X D C V G B H N J M, sent as raw keycodes so that the
    // layout decides which letter they carry.
    const int keycodes[] = {52, 39, 53, 40, 54, 55, 42, 56, 43, 57, 44, 58};
    for (int k = 0; k < 12; ++k) {
        Xdo({"key", std::to_string(keycodes[k])});
        // A busy machine may bring the note to the sink a recording late; each note holds until
        // the next key, so a key that plays the wrong tone never comes right by listening again.
        const double expected = (k + 1) * kBase;
        std::vector<std::int16_t> audio;
        for (int listen = 0; listen < 3; ++listen) {
            SleepMs(150);
            audio = Record(400);
            if (StrongestHarmonic(audio, kRecordRate, kBase, 24) == expected) break;
        }
        ASSERT_GT(audio.size(), static_cast<std::size_t>(kRecordRate / 10)) << "nothing recorded";
        EXPECT_GT(Rms(audio), 300.0) << "keycode " << keycodes[k] << " is silent";
        EXPECT_DOUBLE_EQ(StrongestHarmonic(audio, kRecordRate, kBase, 24), expected)
            << "keycode " << keycodes[k];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyPositions,
    ::testing::Values(
        Layout{"French", {"evdev+aliases(azerty)", "pc+fr+inet(evdev)"}, "w"},
        Layout{"Dvorak", {"evdev+aliases(qwerty)", "pc+us(dvorak)+inet(evdev)"}, "semicolon"},
        Layout{"Russian", {"evdev+aliases(qwerty)", "pc+ru+inet(evdev)"}, "Cyrillic_ya"}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Each sound output, ended while its server is frozen: closing it must not wait for the server.
class FrozenServer : public RunningSynth, public ::testing::WithParamInterface<const char*> {
  protected:
    std::vector<std::string> Arguments() const override { return {"--audio", GetParam()}; }

    void PlayThenFreeze() {
        Click(212, 60);  // "play"
        SleepMs(500);
        pulse_.Freeze();
        SleepMs(300);
    }

    // The program's exit status if it ended within the bound; the server is thawed either way.
    std::optional<int> Ended() {
        const std::optional<int> status = synth_->Wait(kEndBound);
        pulse_.Thaw();
        return status;
    }
};

TEST_P(FrozenServer, SigtermEndsTheProgram) {
    PlayThenFreeze();
    kill(synth_->pid(), SIGTERM);
    EXPECT_TRUE(Ended().has_value()) << "still running after SIGTERM: " << Log();
}

TEST_P(FrozenServer, ExitYesEndsTheProgram) {
    PlayThenFreeze();
    AnswerExitWithYes();
    EXPECT_EQ(Ended(), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Outputs, FrozenServer, ::testing::Values("pulse", "sdl"));

// A real PipeWire of the test's own, with WirePlumber: the libpulse output through its
// PulseAudio service, and SDL2 through its own PipeWire driver.
class PipeWireSynth : public RunningSynth, public ::testing::WithParamInterface<const char*> {
  protected:
    PipeWireSynth() : RunningSynth(std::nullopt, SoundServer::PipeWire) {}
    std::vector<std::string> Arguments() const override {
        return {"--audio", GetParam(), "--verbose"};
    }
    std::string SdlDriver() const override { return "pipewire"; }
};

TEST_P(PipeWireSynth, HeldKeyboardNoteSoundsAtItsPitch) {
    HoldNote("m", 2000);  // tone 12, pressed after a long rest
    SleepMs(300);
    ExpectPitch(Record(1500), 12 * kBase);
    // The libpulse output knows PipeWire's service, and asks it for the longer quantum.
    if (std::string(GetParam()) == "pulse") {
        EXPECT_NE(Log().find("48000 Hz, period 128 frames"), std::string::npos) << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, PipeWireSynth, ::testing::Values("pulse", "sdl"));

// A start that works says nothing on the terminal, in an X11 session as in a Wayland one. There
// Qt tries its Wayland platform first, a plugin Debian ships apart and the test command does not
// install, and settles on X11 through XWayland.
struct Session {
    const char* name;
    std::vector<std::string> env;
};

void PrintTo(const Session& session, std::ostream* out) {
    *out << session.name;
}

class QuietStart : public ::testing::TestWithParam<Session> {};

TEST_P(QuietStart, PlaysAndEndsWithoutAWord) {
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.ready()) << "the private sound server did not start";
    PrivateDisplay display;
    TempDir log;
    // The session alone decides the platform, as when started from a desktop menu.
    std::vector<std::string> env = pulse.ClientEnv();
    env.insert(env.end(), {display.Env(), "SDL_AUDIODRIVER=pulseaudio", "QT_QPA_PLATFORM",
                           "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"});
    env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
    Child synth({GRIDLUME_EXECUTABLE}, env, log.path() + "/gridlume.log");
    const CommandResult found = RunCommand({"timeout", "15", "xdotool", "search", "--sync",
                                            "--onlyvisible", "--name", "^Quorvel Gridlume Synth$"},
                                           {display.Env()});
    ASSERT_EQ(found.status, 0) << ReadFile(log.path() + "/gridlume.log");
    ASSERT_EQ(::kill(synth.pid(), SIGTERM), 0);
    EXPECT_EQ(synth.Wait(seconds(10)), 0);
    EXPECT_EQ(ReadFile(log.path() + "/gridlume.log"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, QuietStart,
    ::testing::Values(Session{"X11", {"XDG_SESSION_TYPE=x11"}},
                      Session{"Wayland",
                              {"XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=GNOME"}}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridlume::testing
