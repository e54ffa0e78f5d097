// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Frequency in Hz of harmonic 1 as these tests measure it; harmonic n is expected at n times this,
// so harmonic 11 lies at 336.875 Hz.
constexpr double kBase = 30.625;

// One note held on every step at harmonic `harmonic`.
PatternDocument HeldNote(int harmonic) {
    PatternDocument document;
    // Every lane gets its startup value on every step first, so the lanes not set below still hold
    // a defined value.
    for (StepLane lane : kAllLanes) {
        document.lanes[static_cast<int>(lane)].fill(InfoOf(lane).startup);
    }
    // The lane counts downwards from 24: harmonic 11 is stored as 13 and harmonic 24 as 0. The
    // reader accepts 0..24 here, so `harmonic` has to stay within 0..24 too.
    document.lanes[static_cast<int>(StepLane::Tone)].fill(static_cast<std::int16_t>(24 - harmonic));
    document.lanes[static_cast<int>(StepLane::Decay)].fill(0);
    // The plain sine on both: shape 8 on oscillator 1, shape 1 on oscillator 2.
    document.lanes[static_cast<int>(StepLane::Osc1)].fill(0);
    // Both oscillator lanes store 8 minus the shape number, which makes shape 8 a 0 and shape 1 a
    // 7.
    document.lanes[static_cast<int>(StepLane::Osc2)].fill(7);
    for (int i = 0; i < kSavedKeySettings; ++i) document.keyboard[i] = 1;
    return document;
}

// A WAV file's header fields and its samples. Both stay zero or empty when the file could not be
// opened, so a check on the sample count also catches a missing file.
struct Wav {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

// libsndfile wants the info zeroed before it opens a file for reading, which the member's
// initializer sees to. sf_read_short counts single samples, not frames, so passing the frame count
// reads the whole file only when it is mono; the first render test checks the channel count.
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

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets the tests compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until the render `pid` holds its output's temporary in `folder` open, named or not: the
// only file there it keeps open besides the pattern it has read.
bool WaitUntilWritingInto(pid_t pid, const std::string& folder, const std::string& pattern) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // Up to 200 looks 25 ms apart, so the wait gives up after about five seconds and returns
    // false.
    for (int wait = 0; wait < 200; ++wait) {
        // With an error code, a process that has already gone gives an empty listing, and a
        // descriptor closed between the listing and the readlink gives an empty path, which
        // matches nothing. The next round simply looks again.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            // The added slash keeps a sibling such as /tmp/ab2 from matching /tmp/ab. A nameless
            // file still shows a path inside its folder in /proc, so the prefix finds it as well.
            // The kernel reports resolved paths, so `folder` and `pattern` must be spelled without
            // links.
            if (target.starts_with(folder + "/") && target != pattern) return true;
        }
        SleepMs(25);
    }
    return false;
}

// True when `folder` can hold a file with no name, as the render's temporaries are made.
bool HoldsNamelessFiles(const std::string& folder) {
    // O_TMPFILE needs a mode that allows writing. The file never gets a name, so closing it
    // removes it and the probe leaves nothing in the folder under test. Every failure to open
    // counts as a no.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Sets a file's times back, as if `seconds` had passed since it was last written.
void Age(const std::string& path, int seconds) {
    // Works on a link itself and not on its target, both when reading the time and when setting
    // it. A failed assertion here returns only from this helper: the calling test is marked failed
    // but runs on.
    struct stat info = {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    const timespec then = {info.st_mtime - seconds, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Gives each test a temporary folder of its own that holds just one valid pattern, held.gridlume,
// playing harmonic 11. Tests that list the folder rely on nothing else being in it at the start.
class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(SavePatternFile(good_, HeldNote(11)).ok()); }
    TempDir dir_;
    // Declared after dir_ because members are initialized in order of declaration and this one
    // needs the folder's path.
    std::string good_ = dir_.path() + "/held.gridlume";
};

TEST_F(RenderCommand, WritesTheHeldNoteAtItsHarmonicTheSameEveryTime) {
    const std::string first = dir_.path() + "/first.wav";
    const std::string second = dir_.path() + "/second.wav";
    const CommandResult rendered = Render({"--render", good_, "--seconds", "2.5", "--out", first});
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(rendered.output, "");  // no terminal, so no progress
    // The second render replaces a private file, which stays private.
    ASSERT_TRUE(WriteFileReplacing(second, "old").ok());
    ASSERT_EQ(::chmod(second.c_str(), 0600), 0);
    ASSERT_EQ(Render({"--render", good_, "--seconds", "2.5", "--out", second}).status, 0);
    // Compares whole files, so the header as well as the samples must come out the same in each
    // render.
    EXPECT_EQ(ReadFile(first), ReadFile(second));
    struct stat info = {};
    ASSERT_EQ(::stat(second.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions along with the set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const Wav wav = ReadWav(first);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 2.5 s at 44100 frames per second.
    ASSERT_EQ(wav.samples.size(), 110250u);
    // Leaves out the first second, so the start of the note does not affect the measurement; 66150
    // samples, 1.5 s, remain.
    const std::vector<std::int16_t> held(wav.samples.begin() + 44100, wav.samples.end());
    // Rules out near silence first, where the strongest harmonic would mean nothing. The pitch
    // must then be within 0.01 Hz of 336.875 Hz.
    EXPECT_GT(Rms(held), 1000.0);
    EXPECT_NEAR(StrongestHarmonic(held, 44100, kBase, 24), 11 * kBase, 0.01);
}

TEST_F(RenderCommand, ShowsItsProgressOnATerminal) {
    const std::string out = dir_.path() + "/on_a_terminal.wav";
    int terminal = -1;
    // The child gets a new pseudo-terminal as its standard input, output and error, so the program
    // sees a real terminal; the parent reads what it shows through `terminal`.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child does nothing but start the program. Should that fail, _exit ends it at once,
    // without running the exit handlers or flushing the buffers copied from the test process, and
    // 127 fails the status check below.
    if (child == 0) {
        ::unsetenv("DISPLAY");
        ::execl(GRIDLUME_EXECUTABLE, GRIDLUME_EXECUTABLE, "--render", good_.c_str(), "--seconds",
                "3", "--out", out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char buffer[256];
    // Everything is read before the wait for the child. The other way round, a program that filled
    // the terminal's buffer would block on its write while the test blocked on its exit.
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
    // The percentage is padded to three columns, so each redraw after the carriage return covers
    // the one before it.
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
    ASSERT_TRUE(WaitUntilWritingInto(render.pid(), dir_.path(), good_)) << ReadFile(said);
    // Sent only once the temporary is open, so that the interrupt finds a render with something to
    // clean up.
    ASSERT_EQ(::kill(render.pid(), SIGINT), 0);
    // 130, the shell's convention for an end by SIGINT. The number alone does not tell a caught
    // signal from a fatal one; the message checked next does, since only a program still running
    // after the signal can print it.
    EXPECT_EQ(render.Wait(std::chrono::seconds(10)), 128 + SIGINT);
    EXPECT_EQ(ReadFile(said),
              "Gridlume Synth: the render was interrupted; " + out + " was not written\n");
    // Neither the output nor a temporary is left beside the pattern.
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"held.gridlume"});
}

// A kill cannot be caught: the temporary has no name to leave behind, or, where the file system
// cannot make such a file, the next render into the folder removes it once it is stale.
TEST_F(RenderCommand, AKilledRenderLeavesNoFileBehind) {
    const std::string out = dir_.path() + "/long.wav";
    TempDir elsewhere;
    const std::string said = elsewhere.path() + "/said.txt";
    Child render({GRIDLUME_EXECUTABLE, "--render", good_, "--seconds", "3600", "--out", out},
                 {"DISPLAY", "WAYLAND_DISPLAY"}, said);
    ASSERT_TRUE(WaitUntilWritingInto(render.pid(), dir_.path(), good_)) << ReadFile(said);
    ASSERT_EQ(::kill(render.pid(), SIGKILL), 0);
    // 137. A killed process has no exit status of its own, so here the 128 is added by Wait, not
    // by the program.
    EXPECT_EQ(render.Wait(std::chrono::seconds(10)), 128 + SIGKILL);
    std::vector<std::string> left = Names(dir_.path());
    // Only where nameless files work must the folder already be free of leftovers. Elsewhere a
    // named temporary may remain, and the loop below makes it two minutes old so that the next
    // render takes it for stale.
    if (HoldsNamelessFiles(dir_.path())) {
        EXPECT_EQ(left, std::vector<std::string>{"held.gridlume"});
    }
    for (const std::string& name : left) {
        if (name != "held.gridlume") Age(dir_.path() + "/" + name, 120);
    }
    const CommandResult next =
        Render({"--render", good_, "--seconds", "0.5", "--out", dir_.path() + "/short.wav"});
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"held.gridlume", "short.wav"}));
}

// Only what a killed render leaves is removed: our own name pattern, a regular file, stale, and
// locked by no render that is still writing it.
TEST_F(RenderCommand, RemovesOnlyItsOwnStaleTemporaries) {
    // Each name but this one fails exactly one of the conditions for removal, so a condition
    // dropped from the program shows up as one particular missing entry.
    const std::string stale = ".gridlume-render-Ab12Cd";
    const std::string still_written = ".gridlume-render-Ef34Gh";
    const std::string fresh = ".gridlume-render-Ij56Kl";
    const std::string not_ours = ".gridlume-render-notes";
    const std::string a_save = ".gridlume-save-Mn78Op";
    const std::string a_link = ".gridlume-render-Qr90St";
    const std::string a_folder = ".gridlume-render-Uv12Wx";
    for (const std::string& name : {stale, still_written, fresh, not_ours, a_save}) {
        ASSERT_TRUE(WriteFileReplacing(dir_.path() + "/" + name, "RIFF").ok());
    }
    // The link's target is relative and names the stale file, so it dangles once that file is
    // removed. The link must survive all the same, and Names still lists it because it does not
    // follow links.
    ASSERT_EQ(::symlink(stale.c_str(), (dir_.path() + "/" + a_link).c_str()), 0);
    ASSERT_EQ(::mkdir((dir_.path() + "/" + a_folder).c_str(), 0755), 0);
    // `fresh` is left out on purpose: its recent time is the only thing that protects it.
    for (const std::string& name : {stale, still_written, not_ours, a_save, a_link, a_folder}) {
        Age(dir_.path() + "/" + name, 120);
    }
    // A flock belongs to the open file and not to the process, so this one conflicts with the
    // render's own attempt. O_CLOEXEC keeps the descriptor from passing to the render, and it must
    // stay open until the render has ended, since closing it drops the lock.
    const int held = ::open((dir_.path() + "/" + still_written).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const CommandResult rendered =
        Render({"--render", good_, "--seconds", "0.5", "--out", dir_.path() + "/out.wav"});
    ::close(held);
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    // Everything made above except `stale`, plus the pattern and the new output.
    std::vector<std::string> expected = {still_written, fresh,    not_ours,        a_save,
                                         a_link,        a_folder, "held.gridlume", "out.wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir_.path()), expected);
}

// The pattern would be replaced by a WAV of itself.
TEST_F(RenderCommand, RefusesToWriteOverItsOwnPatternUnderAnyName) {
    TempDir elsewhere;
    const std::string soft = elsewhere.path() + "/soft.gridlume";
    const std::string hard = elsewhere.path() + "/hard.gridlume";
    ASSERT_EQ(::symlink(good_.c_str(), soft.c_str()), 0);
    // A hard link has no target to resolve: it is the same file under a second name, so comparing
    // paths cannot find it out. Making it requires both folders to be on one file system.
    ASSERT_EQ(::link(good_.c_str(), hard.c_str()), 0);
    const std::string before = ReadFile(good_);
    for (const std::string& out : {soft, hard}) {
        const CommandResult result = Render({"--render", good_, "--seconds", "1", "--out", out});
        EXPECT_EQ(result.status, 2) << out;
        EXPECT_EQ(result.output, "Gridlume Synth: cannot write " + out +
                                     ": it is the pattern file being rendered\n");
        EXPECT_EQ(ReadFile(good_), before) << out;
    }
    struct stat info = {};
    ASSERT_EQ(::lstat(soft.c_str(), &info), 0);
    // The refusal must also leave the link as a link, not put a regular file in its place.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(Names(elsewhere.path()),
              (std::vector<std::string>{"hard.gridlume", "soft.gridlume"}));
}

TEST_F(RenderCommand, WritesThroughALinkIntoTheFileItNamesEvenBeforeThatFileExists) {
    const std::string link = dir_.path() + "/link.wav";
    // The target is relative, so it resolves against the link's folder, and it does not exist yet:
    // the render has to create made.wav through a dangling link.
    ASSERT_EQ(::symlink("made.wav", link.c_str()), 0);
    const CommandResult rendered = Render({"--render", good_, "--seconds", "1", "--out", link});
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    struct stat info = {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadWav(dir_.path() + "/made.wav").samples.size(), 44100u);
}

// One refused command line and the exact output expected for it. The name becomes the end of the
// test's name, so it must be unique and made of letters, digits or underscores. The @ is replaced
// in IN, OUT and the message, but N is passed as it stands.
struct BadRender {
    const char* name;
    std::vector<std::string> arguments;  // IN, N, OUT, with @ standing for the test's folder
    std::string message;                 // the one line, with @ for the folder
};

// Some rows sit right at a limit: 0.00002 s is 0.882 of a frame at 44100 Hz, and 3600.5 is just
// past the longest length. In the name that is not UTF-8, each of the two bad bytes turns into one
// U+FFFD, the three bytes EF BF BD, and no quotes are added.
const BadRender kBadRenders[] = {
    {"MissingInput",
     {"@/absent.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/absent.gridlume: No such file or directory\n"},
    {"RefusedInput",
     {"@/bad.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/bad.gridlume: pattern.Tone[3] is 40, outside 0..24\n"},
    {"NumberTooLargeInTheInput",
     {"@/huge.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/huge.gridlume: the number 1e309 (byte 11) is too large\n"},
    {"OutputFolderMissing",
     {"@/held.gridlume", "3", "@/no/such/out.wav"},
     "Gridlume Synth: cannot write @/no/such/out.wav: No such file or directory\n"},
    {"OutputIsTheInput",
     {"@/held.gridlume", "1", "@/held.gridlume"},
     "Gridlume Synth: cannot write @/held.gridlume: it is the pattern file being rendered\n"},
    {"OutputIsTheInputSpelledOtherwise",
     {"@/held.gridlume", "1", "@/./held.gridlume"},
     "Gridlume Synth: cannot write @/./held.gridlume: it is the pattern file being rendered\n"},
    {"OutputIsAFolder",
     {"@/held.gridlume", "3", "@"},
     "Gridlume Synth: cannot write @: it is a folder\n"},
    {"OutputIsAPipe",
     {"@/held.gridlume", "3", "@/pipe.wav"},
     "Gridlume Synth: cannot write @/pipe.wav: it is not a regular file\n"},
    {"SecondsNotANumber",
     {"@/held.gridlume", "ten", "@/out.wav"},
     "Gridlume Synth: --seconds 'ten' is not a number\n"},
    {"SecondsNotFinite",
     {"@/held.gridlume", "nan", "@/out.wav"},
     "Gridlume Synth: --seconds 'nan' is not a number\n"},
    {"SecondsNegative",
     {"@/held.gridlume", "-3", "@/out.wav"},
     "Gridlume Synth: --seconds '-3' is not a length of more than 0 and at most 3600 seconds\n"},
    {"SecondsZero",
     {"@/held.gridlume", "0", "@/out.wav"},
     "Gridlume Synth: --seconds '0' is not a length of more than 0 and at most 3600 seconds\n"},
    {"SecondsUnderOneFrame",
     {"@/held.gridlume", "0.00002", "@/out.wav"},
     "Gridlume Synth: --seconds '0.00002' is shorter than one frame (1/44100 s)\n"},
    {"SecondsTooMany",
     {"@/held.gridlume", "3600.5", "@/out.wav"},
     "Gridlume Synth: --seconds '3600.5' is not a length of more than 0 and at most 3600 "
     "seconds\n"},
    // Names and values from outside, with a newline, a terminal escape, bytes that are not
    // UTF-8 or sheer length: quoted, so that the message stays one line and the terminal's own.
    {"InputNameWithANewline",
     {"@/two\nlines.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: \"@/two\\nlines.gridlume\": No such file or directory\n"},
    {"InputNameWithATerminalEscape",
     {"@/\x1b[2Jred.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: \"@/\\u001b[2Jred.gridlume\": No such file or directory\n"},
    {"InputNameNotUtf8",
     {"@/\xff\xfe.gridlume", "3", "@/out.wav"},
     "Gridlume Synth: @/\xef\xbf\xbd\xef\xbf\xbd.gridlume: No such file or directory\n"},
    {"OutputNameWithANewline",
     {"@/held.gridlume", "3", "@/no/such\n/out.wav"},
     "Gridlume Synth: cannot write \"@/no/such\\n/out.wav\": No such file or directory\n"},
    {"SecondsWithATerminalEscape",
     {"@/held.gridlume", "1\x1b]0;owned\a", "@/out.wav"},
     "Gridlume Synth: --seconds '1\\u001b]0;owned\\u0007' is not a number\n"},
    {"SecondsWithANewline",
     {"@/held.gridlume", "1\n2", "@/out.wav"},
     "Gridlume Synth: --seconds '1\\n2' is not a number\n"},
    {"SecondsLongText",
     {"@/held.gridlume", std::string(5000, 'x') + "\n", "@/out.wav"},
     "Gridlume Synth: --seconds '" + std::string(5000, 'x') + "\\n' is not a number\n"},
};

// Replaces every @ in its own copy of the text. The search resumes after the inserted folder, so a
// folder whose name contains an @ cannot make it loop forever: with /t, "@/out.wav" becomes
// "/t/out.wav" and the search goes on from index 2.
std::string InFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

// Adds the parameter to the existing fixture. WithParamInterface is used rather than TestWithParam
// because the latter would bring in a second Test base class.
class RefusedRender : public RenderCommand, public ::testing::WithParamInterface<BadRender> {};

TEST_P(RefusedRender, SaysWhyInOneLineWithStatusTwoAndLeavesNoOutput) {
    PatternDocument bad = HeldNote(11);
    // 40 lies outside the lane's 0..24. Saving must accept it, so that the refusal under test
    // comes from reading the file.
    bad.lanes[static_cast<int>(StepLane::Tone)][3] = 40;
    ASSERT_TRUE(SavePatternFile(dir_.path() + "/bad.gridlume", bad).ok());
    // 1e309 is beyond the largest double, about 1.8e308. The number starts at the eleventh byte of
    // this text, counted from one, which is the position the message gives.
    ASSERT_TRUE(WriteFileReplacing(dir_.path() + "/huge.gridlume", "{\"swing\": 1e309}").ok());
    // A named pipe stands in for any output that is not a plain file, a device for example.
    const std::string pipe = dir_.path() + "/pipe.wav";
    // Nobody reads from this pipe, so a render that opened it for writing in the ordinary blocking
    // way would hang instead of refusing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string held = ReadFile(good_);
    const std::vector<std::string>& a = GetParam().arguments;
    const CommandResult result = Render({"--render", InFolder(a[0], dir_.path()), "--seconds", a[1],
                                         "--out", InFolder(a[2], dir_.path())});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, InFolder(GetParam().message, dir_.path()));
    // The first newline has to be the last byte. For empty output both sides would wrap to the
    // same value, so it is the exact comparison above that catches a missing message.
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << "not one line";
    for (const char byte : result.output.substr(0, result.output.size() - 1)) {
        // Plain char may be signed, which would make the bytes of U+FFFD negative and fail them as
        // control bytes; as unsigned, 0xEF is 239 and passes.
        const auto value = static_cast<unsigned char>(byte);
        ASSERT_TRUE(value >= 0x20 && value != 0x7F) << "raw control byte " << int{value};
    }
    // The same four files for every row: no out.wav and no temporary, whatever the cause of the
    // refusal.
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"bad.gridlume", "held.gridlume",
                                                            "huge.gridlume", "pipe.wav"}));
    EXPECT_EQ(ReadFile(good_), held);
    struct stat info = {};
    ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
    // The pipe must still be a pipe, not replaced by a regular file of the same name.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Each row runs as a test of its own, named after it, for example one ending in /MissingInput, so
// a failure points to its cause.
INSTANTIATE_TEST_SUITE_P(OneRowPerCause, RefusedRender, ::testing::ValuesIn(kBadRenders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridlume::testing
