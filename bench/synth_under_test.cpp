// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth_under_test.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "monitor_capture.h"

namespace gridlume::bench {

// Runs the real program against a private sound server and X display, and drives it from outside
// with xdotool clicks and XTest key events. Construction goes in order: sound server, optional
// real-time scheduling, program launch, main window, then the X connection that Key() uses. A step
// that fails fills failure_ and the rest is skipped, so callers check failure() before sending any
// input.
SynthUnderTest::SynthUnderTest(const std::vector<std::string>& arguments, bool realtime_server) {
    if (!pulse_.ready()) {
        failure_ = "the private sound server did not start";
        return;
    }
    if (realtime_server) {
        const std::string tasks = "/proc/" + std::to_string(pulse_.pid()) + "/task";
        // On Linux sched_setscheduler acts on the one thread whose id it is given, so each entry
        // under task is set in turn.
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            sched_param parameters{};
            parameters.sched_priority = 5;  // the priority PulseAudio gives its sink threads
            if (sched_setscheduler(std::stoi(task.path().filename().string()), SCHED_RR,
                                   &parameters) != 0) {
                failure_ = "the private sound server could not be made real-time";
                return;
            }
        }
    }
    std::vector<std::string> env = pulse_.ClientEnv();
    env.push_back(display_.Env());
    env.push_back("QT_QPA_PLATFORM=xcb");
    // SDL2's driver as the one running the benchmark names it (pipewire, say); its own choice
    // otherwise.
    if (const char* driver = std::getenv("SDL_AUDIODRIVER")) {
        env.push_back(std::string("SDL_AUDIODRIVER=") + driver);
    }
    std::vector<std::string> argv = {GRIDLUME_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    synth_.emplace(argv, env, log_.path() + "/gridlume.log");
    main_window_ = FindWindow("Quorvel Gridlume Synth");
    if (main_window_.empty()) {
        failure_ = "the main window did not appear: " + Log();
        return;
    }
    x_ = XOpenDisplay(display_.name().c_str());
    if (x_ == nullptr) failure_ = "cannot open the private display";
}

SynthUnderTest::~SynthUnderTest() {
    // The constructor can return before the connection is opened.
    if (x_ != nullptr) XCloseDisplay(x_);
}

std::string SynthUnderTest::server() const {
    for (const std::string& variable : pulse_.ClientEnv()) {
        // rfind from position 0 is a prefix test, and 13 is the length of "PULSE_SERVER=":
        // "PULSE_SERVER=unix:/tmp/s" gives "unix:/tmp/s".
        if (variable.rfind("PULSE_SERVER=", 0) == 0) return variable.substr(13);
    }
    return {};
}

std::string SynthUnderTest::Log() const {
    return testing::ReadFile(log_.path() + "/gridlume.log");
}

std::string SynthUnderTest::FindWindow(const std::string& title) {
    // xdotool takes the name as a regular expression. The anchors keep "Gridlume Synth" from also
    // matching "Gridlume Synth Keyboard Control". --sync waits for the window to appear and
    // timeout ends that wait after 15 s, which gives an empty id.
    const testing::CommandResult found =
        testing::RunCommand({"timeout", "15", "xdotool", "search", "--sync", "--onlyvisible",
                             "--name", "^" + title + "$"},
                            {display_.Env()});
    if (found.status != 0) return {};
    // xdotool prints one id per line; the first is kept.
    return found.output.substr(0, found.output.find('\n'));
}

void SynthUnderTest::Xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testing::RunCommand(argv, {display_.Env()});
}

// Key events go to the window with the focus, so this follows HoldNotes(), which clicks in another
// window.
void SynthUnderTest::FocusKeyboard() {
    Xdo({"mousemove", "--sync", "--window", main_window_, "340", "60", "click", "1"});
}

void SynthUnderTest::HoldNotes() {
    Xdo({"mousemove", "--sync", "--window", main_window_, "404", "16", "click", "1"});  // "kbd"
    const std::string keyboard_window = FindWindow("Gridlume Synth Keyboard Control");
    // The seventh slider from the left is Decay; Home takes it to 0.
    Xdo({"mousemove", "--sync", "--window", keyboard_window, "272", "60", "click", "1", "key",
         "Home"});
}

// Needs the open connection x_. A pressed key stays down until a second call with press false.
std::int64_t SynthUnderTest::Key(const char* key_name, bool press) {
    const KeyCode code = XKeysymToKeycode(x_, XStringToKeysym(key_name));
    // Taken before the event is sent, so a delay measured from it includes the X server's
    // delivery.
    const std::int64_t sent = MonotonicNs();
    XTestFakeKeyEvent(x_, code, press ? True : False, CurrentTime);
    // Xlib buffers requests; without the flush the event could wait here after the time was taken.
    XFlush(x_);
    return sent;
}

// True only if at least one playback thread exists and each one found was granted the priority;
// the first refusal ends the loop.
bool SynthUnderTest::MakeSdlAudioThreadRealtime() {
    if (!synth_) return false;
    const std::string tasks = "/proc/" + std::to_string(synth_->pid()) + "/task";
    bool granted = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // SDL2 names its playback threads SDLAudioP1, SDLAudioP2, ...
        if (name.rfind("SDLAudioP", 0) != 0) continue;
        sched_param parameters{};
        parameters.sched_priority = 10;  // what the PulseAudio output asks for its own thread
        if (sched_setscheduler(std::stoi(task.path().filename().string()), SCHED_FIFO,
                               &parameters) != 0) {
            return false;
        }
        granted = true;
    }
    return granted;
}

// Empty when the program was never launched; otherwise the result of waiting up to 5 s after
// SIGTERM.
std::optional<int> SynthUnderTest::Stop() {
    if (!synth_) return std::nullopt;
    kill(synth_->pid(), SIGTERM);
    return synth_->Wait(std::chrono::seconds(5));
}

}  // namespace gridlume::bench
