// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's CPU, measured from outside as the kernel counts it: the gridlume executable
// on an X display and a PulseAudio null sink of its own (a PipeWire's, with
// GRIDLUME_TEST_SOUND_SERVER=pipewire), on the sound output it picks itself,
// with a pattern of a note on every step at 1 ms steps opened at start-up. Reports, for idle, for
// playing with the meter window hidden and for playing with it shown: the CPU of the whole
// process and of each of its threads (from /proc/<pid>/task/*/schedstat), the main thread's
// wake-ups (its voluntary and forced context switches) and the X server's CPU.
// With --audio jack among the options it also starts a JACK server of its own on the dummy driver
// (256 frames at 44100 Hz), plays into it unconnected and says how many JACK clients of the
// program the server has.
// Run by hand in a Release build: build/<dir>/bench/gridlume_program_cpu_bench [seconds
// [option...]], the options going to the program (e.g. --audio sdl, --audio jack).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jack_probe.h"
#include "processes.h"

namespace {

using gridlume::testing::Child;
using gridlume::testing::CommandResult;
using gridlume::testing::ContextSwitches;
using gridlume::testing::PrivateDisplay;
using gridlume::testing::PrivatePulse;
using gridlume::testing::ProcessCpuSeconds;
using gridlume::testing::RunCommand;
using gridlume::testing::TempDir;

// A note on every step, as the whole-program benchmark plays, every other lane at its start-up
// value, at the fastest speed.
std::string FastPattern() {
    auto lane = [](auto value_of) {
        std::string out = "[";
        for (int step = 0; step < 32; ++step) {
            out += std::to_string(value_of(step));
            if (step < 31) out += ",";
        }
        return out + "]";
    };
    auto all = [&](int value) { return lane([value](int) { return value; }); };
    std::ostringstream file;
    file
        << R"({"format": "gridlume-pattern", "version": 1, "steps": 32, "speed_ms": 1, "pattern": {)"
        << R"("Tone": )" << lane([](int step) { return 10 + step % 12; }) << R"(, "Osc1": )"
        << all(0) << R"(, "Osc2": )" << all(0) << R"(, "AM1": )" << all(100) << R"(, "AM2": )"
        << all(100) << R"(, "FM": )" << all(100) << R"(, "VOL": )" << all(10) << R"(, "Decay": )"
        << all(10) << R"(, "Attack": )" << all(25) << "}, "
        << R"("presets": [null, null, null, null, null, null], )"
        << R"("keyboard": {"Osc1": 0, "Osc2": 0, "AM1": 100, "AM2": 100, "FM": 100, "VOL": 10, )"
        << R"("Decay": 10, "Attack": 25}})";
    return file.str();
}

// Nanoseconds on a CPU of each thread of `pid`, by thread id, with its name.
struct ThreadTime {
    std::string name;
    double ns = 0.0;
};
std::map<int, ThreadTime> ThreadTimes(pid_t pid) {
    std::map<int, ThreadTime> times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        ThreadTime time;
        std::ifstream(task.path() / "comm") >> time.name;
        std::ifstream(task.path() / "schedstat") >> time.ns;
        times[std::stoi(task.path().filename().string())] = time;
    }
    return times;
}

std::string Load() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one;
    loadavg >> one;
    return one;
}

void Measure(const char* phase, pid_t pid, pid_t x_server, int seconds) {
    const auto before = ThreadTimes(pid);
    const std::uint64_t switches0 = ContextSwitches(pid, pid);
    const double x0 = ProcessCpuSeconds(x_server);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = ThreadTimes(pid);
    const std::uint64_t switches = ContextSwitches(pid, pid) - switches0;
    const double x_cpu = 100.0 * (ProcessCpuSeconds(x_server) - x0) / wall;

    double total_ns = 0.0;
    std::map<std::string, double> by_name;
    for (const auto& [tid, time] : after) {
        const auto found = before.find(tid);
        const double ns = time.ns - (found != before.end() ? found->second.ns : 0.0);
        total_ns += ns;
        by_name[tid == pid ? std::string("main") : time.name] += ns;
    }
    std::printf("%-22s cpu %4.1f%% of one core (", phase, 100.0 * total_ns / 1e9 / wall);
    bool first = true;
    for (const auto& [name, ns] : by_name) {
        const double percent = 100.0 * ns / 1e9 / wall;
        if (percent < 0.05 && name != "main") continue;
        std::printf("%s%s %.1f%%", first ? "" : ", ", name.c_str(), percent);
        first = false;
    }
    std::printf("), main thread %5.0f wake-ups/s, X server cpu %4.1f%%, load %s\n", switches / wall,
                x_cpu, Load().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    PrivatePulse pulse(gridlume::testing::SoundServerFromEnvironment());
    PrivateDisplay display;
    if (!pulse.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    TempDir dir;
    const std::string pattern = dir.path() + "/fast.gridlume";
    std::ofstream(pattern) << FastPattern();

    std::vector<std::string> env = pulse.ClientEnv();
    env.push_back(display.Env());
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<std::string> command = {GRIDLUME_EXECUTABLE};
    bool on_jack = false;
    for (int i = 2; i < argc; ++i) {
        command.emplace_back(argv[i]);
        if (i > 2 && command.back() == "jack" && std::string(argv[i - 1]) == "--audio") {
            on_jack = true;
        }
    }
    std::optional<gridlume::testing::PrivateJack> jack;
    if (on_jack) {
        jack.emplace();
        if (!jack->ready()) {
            std::fprintf(stderr, "the private JACK server did not start\n");
            return 1;
        }
        jack->UseInThisProcess();
        const std::vector<std::string> jack_env = jack->ClientEnv();
        env.insert(env.end(), jack_env.begin(), jack_env.end());
        command.emplace_back("--no-connect");
    }
    command.push_back(pattern);
    Child synth(command, env, dir.path() + "/gridlume.log");
    const CommandResult found = RunCommand({"timeout", "15", "xdotool", "search", "--sync",
                                            "--onlyvisible", "--name", "Quorvel Gridlume Synth$"},
                                           {display.Env()});
    if (found.status != 0) {
        std::fprintf(stderr, "the main window did not appear: %s\n",
                     gridlume::testing::ReadFile(dir.path() + "/gridlume.log").c_str());
        return 1;
    }
    const std::string window = found.output.substr(0, found.output.find('\n'));
    auto click = [&](int x, int y) {
        RunCommand({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x),
                    std::to_string(y), "click", "1"},
                   {display.Env()});
    };
    std::this_thread::sleep_for(std::chrono::seconds(2));  // windows mapped, the stream running
    if (jack) {
        gridlume::testing::JackProbe probe(0.1);
        int ours = 0;
        for (const std::string& client : probe.ClientsOnTheServer()) {
            if (client.rfind("Gridlume Synth", 0) == 0) ++ours;
        }
        std::printf("JACK clients of the program on the server: %d\n", ours);
    }

    const pid_t pid = synth.pid();
    Measure("idle, meter hidden:", pid, display.server_pid(), seconds);
    click(212, 60);  // "play"
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Measure("playing, meter hidden:", pid, display.server_pid(), seconds);
    click(436, 16);  // "vu"
    if (RunCommand({"timeout", "15", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                    "^Gridlume Synth V.U.$"},
                   {display.Env()})
            .status != 0) {
        std::fprintf(stderr, "the meter window did not appear\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Measure("playing, meter shown:", pid, display.server_pid(), seconds);
    click(260, 60);  // "stop"
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Measure("idle, meter shown:", pid, display.server_pid(), seconds);

    kill(pid, SIGTERM);
    synth.Wait(std::chrono::seconds(5));
    // With --verbose the program names the output it obtained.
    const std::string said = gridlume::testing::ReadFile(dir.path() + "/gridlume.log");
    if (!said.empty()) std::printf("the program said: %s", said.c_str());
    return 0;
}
