// SPDX-License-Identifier: GPL-3.0-or-later
#include <pty.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "files/pattern_file.h"
#include "processes.h"

namespace gridlume::testing {
namespace {

constexpr double kBase = 30.625;

// One note held on every step at harmonic `harmonic`.
PatternDocument HeldNote(int harmonic) {
    PatternDocument document;
    for (StepLane lane : kAllLanes) {
        document.lanes[static_cast<int>(lane)].fill(InfoOf(lane).startup);
    }
    document.lanes[static_cast<int>(StepLane::Tone)].fill(static_cast<std::int16_t>(24 - harmonic));
    document.lanes[static_cast<int>(StepLane::Decay)].fill(0);
    // The plain sine on both: shape 8 on oscillator 1, shape 1 on oscillator 2.
    document.lanes[static_cast<int>(StepLane::Osc1)].fill(0);
    document.lanes[static_cast<int>(StepLane::Osc2)].fill(7);
    for (int i = 0; i < kSavedKeySliders; ++i) document.keyboard[i] = 1;
    return document;
}

struct Wav {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

Wav ReadWav(const std::string& path) {
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    if (file == nullptr) return wav;
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames));
    sf_read_short(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    return wav;
}

// The program with no display at all, as a build server or a terminal over ssh runs it.
CommandResult Render(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GRIDLUME_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunCommand(argv, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
}

class RenderCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SavePatternFile(good_, HeldNote(11)).has_value());
    }
    TempDir dir_;
    std::string good_ = dir_.path() + "/held.gridlume";
};

TEST_F(RenderCommand, WritesTheHeldNoteAtItsHarmonicTheSameEveryTime) {
    const std::string first = dir_.path() + "/first.wav";
    const std::string second = dir_.path() + "/second.wav";
    const CommandResult rendered = Render({"--render", good_, "--seconds", "2.5", "--out", first});
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(rendered.output, "");  // no terminal, so no progress
    // The second render replaces a private file, which stays private.
    ASSERT_FALSE(WriteFileReplacing(second, "old").has_value());
    ASSERT_EQ(::chmod(second.c_str(), 0600), 0);
    ASSERT_EQ(Render({"--render", good_, "--seconds", "2.5", "--out", second}).status, 0);
    EXPECT_EQ(ReadFile(first), ReadFile(second));
    struct stat info = {};
    ASSERT_EQ(::stat(second.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const Wav wav = ReadWav(first);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(wav.samples.size(), 110250u);
    const std::vector<std::int16_t> held(wav.samples.begin() + 44100, wav.samples.end());
    EXPECT_GT(Rms(held), 1000.0);
    EXPECT_NEAR(StrongestHarmonic(held, 44100, kBase, 24), 11 * kBase, 0.01);
}

TEST_F(RenderCommand, ShowsItsProgressOnATerminal) {
    const std::string out = dir_.path() + "/on_a_terminal.wav";
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::unsetenv("DISPLAY");
        ::execl(GRIDLUME_EXECUTABLE, GRIDLUME_EXECUTABLE, "--render", good_.c_str(), "--seconds",
                "3", "--out", out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the program has closed its side
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // Redrawn in place on one line, ending at 100%.
    EXPECT_NE(shown.find("\rRendering:  33%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rRendering: 100%"), std::string::npos) << shown;
    EXPECT_EQ(ReadWav(out).samples.size(), 3u * 44100);
}

TEST_F(RenderCommand, AnInterruptedRenderSaysSoAndLeavesNoFileBehind) {
    const std::string out = dir_.path() + "/long.wav";
    TempDir elsewhere;  // for the program's own output, so that the folder holds only its files
    const std::string said = elsewhere.path() + "/said.txt";
    Child render({GRIDLUME_EXECUTABLE, "--render", good_, "--seconds", "3600", "--out", out},
                 {"DISPLAY", "WAYLAND_DISPLAY"}, said);
    // An hour of sound takes far longer than this to render: wait for its temporary file.
    bool writing = false;
    for (int wait = 0; wait < 200 && !writing; ++wait) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            writing = writing || entry.path().filename().string().starts_with(".gridlume-render-");
        }
        if (!writing) SleepMs(25);
    }
    ASSERT_TRUE(writing) << ReadFile(said);
    ASSERT_EQ(::kill(render.pid(), SIGINT), 0);
    EXPECT_EQ(render.Wait(std::chrono::seconds(10)), 128 + SIGINT);
    EXPECT_EQ(ReadFile(said),
              "Gridlume Synth: the render was interrupted; " + out + " was not written\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"held.gridlume"});
}

struct BadRender {
    const char* name;
    std::vector<std::string> arguments;  // IN, N, OUT, with @ standing for the test's folder
    const char* message;                 // the one line, with @ for the folder
};

const BadRender kBadRenders[] = {
    {"MissingInput", {"@/absent.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/absent.gridlume: No such file or directory\n"},
    {"RefusedInput", {"@/bad.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/bad.gridlume: pattern.Tone[3] is 40, outside 0..24\n"},
    {"OutputFolderMissing", {"@/held.gridlume", "3", "@/no/such/out.wav"},
     "Gridlume Synth: cannot write @/no/such/out.wav: No such file or directory\n"},
    {"OutputIsAFolder", {"@/held.gridlume", "3", "@"},
     "Gridlume Synth: cannot write @: it is a folder\n"},
    {"OutputIsAPipe", {"@/held.gridlume", "3", "@/pipe.wav"},
     "Gridlume Synth: cannot write @/pipe.wav: it is not a regular file\n"},
    {"SecondsNotANumber", {"@/held.gridlume", "ten", "@/out.wav"},
     "Gridlume Synth: --seconds 'ten' is not a number\n"},
    {"SecondsNotFinite", {"@/held.gridlume", "nan", "@/out.wav"},
     "Gridlume Synth: --seconds 'nan' is not a number\n"},
    {"SecondsNegative", {"@/held.gridlume", "-3", "@/out.wav"},
     "Gridlume Synth: --seconds '-3' is not a length of more than 0 and at most 3600 seconds\n"},
    {"SecondsZero", {"@/held.gridlume", "0", "@/out.wav"},
     "Gridlume Synth: --seconds '0' is not a length of more than 0 and at most 3600 seconds\n"},
    {"SecondsTooMany", {"@/held.gridlume", "3600.5", "@/out.wav"},
     "Gridlume Synth: --seconds '3600.5' is not a length of more than 0 and at most 3600 seconds\n"},
};

std::string InFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

class RefusedRender : public RenderCommand, public ::testing::WithParamInterface<BadRender> {};

TEST_P(RefusedRender, SaysWhyInOneLineWithStatusTwoAndLeavesNoOutput) {
    PatternDocument bad = HeldNote(11);
    bad.lanes[static_cast<int>(StepLane::Tone)][3] = 40;
    ASSERT_FALSE(SavePatternFile(dir_.path() + "/bad.gridlume", bad).has_value());
    // A named pipe stands in for any output that is not a plain file, a device for example.
    const std::string pipe = dir_.path() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::vector<std::string>& a = GetParam().arguments;
    const CommandResult result = Render({"--render", InFolder(a[0], dir_.path()), "--seconds",
                                         a[1], "--out", InFolder(a[2], dir_.path())});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, InFolder(GetParam().message, dir_.path()));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad.gridlume", "held.gridlume", "pipe.wav"}));
    struct stat info = {};
    ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(OneRowPerCause, RefusedRender, ::testing::ValuesIn(kBadRenders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridlume::testing
