// SPDX-License-Identifier: GPL-3.0-or-later
// Every way a start can go wrong for a new user, run on the real executable: each ends with its
// own exit status and exactly one line, and opens no window.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "processes.h"

namespace gridlume::testing {
namespace {

struct StartUpCase {
    const char* name;
    std::vector<std::string> arguments;
    bool on_a_display;  // a private Xvfb, as a desktop session would give
    // On top of an environment with no display or sound: NAME=VALUE replaces, a bare NAME
    // removes, and {dir} stands for the test's own folder.
    std::vector<std::string> extra_env;
    int status;
    std::string line;  // the whole line, or its start when `whole` is false
    bool whole;
};

// gtest names the case by its row, not its bytes.
void PrintTo(const StartUpCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string kNoSound = "Gridlume Synth: no sound output could be opened: ";

// clang-format off
const StartUpCase kCases[] = {
    {"NoDisplay", {}, false, {}, 1,
     "Gridlume Synth: no display could be opened: DISPLAY is not set and WAYLAND_DISPLAY is not "
     "set", true},
    {"DisplayThatDoesNotAnswer", {}, false, {"DISPLAY=:65001"}, 1,
     "Gridlume Synth: no display could be opened: the X display ':65001' does not answer and "
     "WAYLAND_DISPLAY is not set", true},
    // SDL tries PulseAudio, then ALSA, whose library would print eight lines of its own.
    {"NoSoundOutputAtAll", {}, true, {}, 1, kNoSound, false},
    {"NoSoundServer", {}, true, {"SDL_AUDIODRIVER=pulseaudio"}, 1, kNoSound, false},
    {"NoSoundCard", {}, true, {"SDL_AUDIODRIVER=alsa"}, 1,
     kNoSound + "ALSA: Couldn't open audio device: No such file or directory", true},
    {"NoJackServer", {"--audio", "jack"}, true, {"JACK_DEFAULT_SERVER=gridlume-no-such-server"}, 1,
     kNoSound + "no JACK server is running", true},
    // As under sudo or an ssh login: Qt warns of the missing runtime folder (and makes one in
    // TMPDIR, the test's own folder here), which must not come before the one line.
    {"NoRuntimeFolder", {}, true, {"XDG_RUNTIME_DIR", "TMPDIR={dir}", "SDL_AUDIODRIVER=alsa"}, 1,
     kNoSound + "ALSA: Couldn't open audio device: No such file or directory", true},
    {"QtPlatformThatCannotStart", {}, true, {"QT_QPA_PLATFORM=gridlume-no-such-platform"}, 1,
     "Gridlume Synth: the window system could not be started: Could not find the Qt platform "
     "plugin \"gridlume-no-such-platform\" in \"\"", true},
    {"UnknownOption", {"--frobnicate"}, false, {}, 2,
     "Gridlume Synth: Unknown option 'frobnicate'.", true},
    {"BadValue", {"--period", "100"}, false, {}, 2,
     "Gridlume Synth: --period '100' is not 64, 128, 256 or 512 frames", true},
    {"AudioWord", {"--audio", "oss"}, false, {}, 2,
     "Gridlume Synth: --audio 'oss' is not a sound output; use pulse, sdl or jack", true},
    {"MidiBaseOutOfRange", {"--midi-base", "120"}, false, {}, 2,
     "Gridlume Synth: --midi-base '120' is not a MIDI note from 0 to 104", true},
    {"MissingValue", {"--midi-base"}, false, {}, 2,
     "Gridlume Synth: Missing value after '--midi-base'.", true},
    // Values from outside holding a newline or a terminal escape are escaped in the one line.
    {"AudioWordWithANewline", {"--audio", "pulse\nsdl"}, false, {}, 2,
     "Gridlume Synth: --audio 'pulse\\nsdl' is not a sound output; use pulse, sdl or jack", true},
    {"UnknownOptionWithATerminalEscape", {"--fo\x1b[2Jo"}, false, {}, 2,
     "Gridlume Synth: Unknown option 'fo\\u001b[2Jo'.", true},
    {"DisplayNameWithANewline", {}, false, {"DISPLAY=:65001\nx"}, 1,
     "Gridlume Synth: no display could be opened: the X display ':65001\\nx' does not answer "
     "and WAYLAND_DISPLAY is not set", true},
    {"VersionNeedsNoDisplay", {"--version"}, false, {}, 0,
     std::string("Gridlume Synth ") + GRIDLUME_VERSION, true},
};
// clang-format on

class StartUp : public ::testing::TestWithParam<StartUpCase> {};

std::size_t Count(const std::string& text, const std::string& phrase) {
    std::size_t count = 0;
    for (std::size_t at = text.find(phrase); at != std::string::npos;
         at = text.find(phrase, at + 1)) {
        ++count;
    }
    return count;
}

TEST_P(StartUp, EndsWithItsStatusAndOneLine) {
    const StartUpCase& c = GetParam();
    TempDir dir;
    std::ofstream(dir.path() + "/empty-alsa.conf").close();
    // Nothing the test's own session offers may leak in: no display, no sound server, no ALSA
    // device (an empty configuration defines none), whatever the machine has.
    std::vector<std::string> env = {"DISPLAY",
                                    "WAYLAND_DISPLAY",
                                    "QT_QPA_PLATFORM",
                                    "SDL_AUDIODRIVER",
                                    "XDG_RUNTIME_DIR=" + dir.path(),
                                    "PULSE_SERVER=unix:" + dir.path() + "/no-such-server",
                                    "ALSA_CONFIG_PATH=" + dir.path() + "/empty-alsa.conf"};
    std::optional<PrivateDisplay> display;
    if (c.on_a_display) {
        display.emplace();
        env.push_back(display->Env());
        env.push_back("QT_QPA_PLATFORM=xcb");
    }
    for (std::string variable : c.extra_env) {
        if (const std::size_t at = variable.find("{dir}"); at != std::string::npos)
            variable.replace(at, 5, dir.path());
        const std::string key = variable.substr(0, variable.find('='));
        std::erase_if(env,
                      [&key](const std::string& e) { return e.substr(0, e.find('=')) == key; });
        env.push_back(variable);
    }
    std::vector<std::string> argv = {GRIDLUME_EXECUTABLE};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

    Child synth(argv, env, dir.path() + "/out.log");
    EXPECT_EQ(synth.Wait(std::chrono::seconds(20)), c.status);
    const std::string out = ReadFile(dir.path() + "/out.log");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.find('\n'), out.size() - 1) << "not exactly one line:\n" << out;
    const std::string line = out.substr(0, out.size() - 1);
    for (const char byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        ASSERT_TRUE(value >= 0x20 && value != 0x7F) << "raw control byte " << int{value};
    }
    if (c.whole) {
        EXPECT_EQ(line, c.line);
    } else {
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_GT(line.size(), c.line.size()) << "the cause is missing";
    }
    EXPECT_LE(Count(line, "could be opened"), 1u) << "a phrase said twice: " << line;
    if (display) {
        const CommandResult windows =
            RunCommand({"xdotool", "search", "--name", "Gridlume"}, {display->Env()});
        EXPECT_TRUE(windows.output.empty()) << windows.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridlume::testing
