// SPDX-License-Identifier: GPL-3.0-or-later
// Dropouts as a listener hears them: the real program holds one note on a private null sink
// while the sink's monitor is recorded; every run of exact silence of 2 ms or more inside the
// held note is a dropout. Once on a quiet machine, once with a busy loop on every core (each a
// process of its own, stopped by PID). The program's own --verbose report at exit gives the
// longest gap between callbacks.
// Run by hand in a Release build:
//   build/<dir>/bench/gridlume_dropout_bench [--realtime-server] [--realtime-sdl]
//       [QUIET_SECONDS [BUSY_SECONDS [BACKEND [PERIOD]]]]
// Defaults: 600 s quiet, 60 s busy, pulse, the output's own period. --realtime-server runs the
// whole private server real-time; --realtime-sdl gives SDL2's audio thread the real-time
// scheduling rtkit would grant it on a desktop (see SynthUnderTest).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor_capture.h"
#include "processes.h"
#include "synth_under_test.h"

namespace {

using gridlume::bench::BusyCores;
using gridlume::bench::MonitorCapture;
using gridlume::bench::SynthUnderTest;

constexpr int kRate = 44100;
constexpr std::size_t kDropoutSamples = kRate * 2 / 1000;  // 2 ms

std::string After(const std::string& log, const std::string& marker) {
    const std::size_t at = log.rfind(marker);
    if (at == std::string::npos) return "(not reported)";
    return log.substr(at, log.find('\n', at) - at);
}

void Run(const std::string& backend, const std::string& period, int seconds, bool busy,
         bool realtime_server, bool realtime_sdl) {
    std::vector<std::string> arguments = {"--audio", backend, "--verbose"};
    if (!period.empty()) arguments.insert(arguments.end(), {"--period", period});
    SynthUnderTest synth(arguments, realtime_server);
    if (!synth.failure().empty()) {
        std::printf("%s\n", synth.failure().c_str());
        return;
    }
    if (realtime_sdl && !synth.MakeSdlAudioThreadRealtime()) {
        std::printf("SDL2's audio thread could not be made real-time\n");
        return;
    }
    synth.HoldNotes();
    synth.FocusKeyboard();
    synth.Key("m", true);
    synth.Key("m", false);
    gridlume::testing::SleepMs(1000);  // past the attack: the note holds at full level
    MonitorCapture capture(synth.server(), synth.monitor(), kRate, 32);
    gridlume::testing::SleepMs(500);
    {
        std::optional<BusyCores> load;
        if (busy) load.emplace(static_cast<int>(std::thread::hardware_concurrency()));
        gridlume::testing::SleepMs(seconds * 1000);
    }
    capture.Finish();
    synth.Stop();
    const std::string log = synth.Log();

    // The first half second of the recording may hold the monitor's own start.
    const std::vector<std::int16_t>& samples = capture.samples();
    int dropouts = 0;
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = kRate / 2; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++run;
            continue;
        }
        if (run >= kDropoutSamples) ++dropouts;
        longest = std::max(longest, run);
        run = 0;
    }
    if (run >= kDropoutSamples) ++dropouts;
    std::printf(
        "%-5s %s %4d s %s: %d dropouts of 2 ms or more, longest silence %.2f ms, "
        "%.1f s recorded\n      %s\n      at the start: %s\n",
        backend.c_str(), period.empty() ? "default" : period.c_str(), seconds,
        busy ? "every core busy" : "quiet", dropouts, 1000.0 * longest / kRate,
        static_cast<double>(samples.size()) / kRate, After(log, "callback so far: ").c_str(),
        After(log, "sound output: ").c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    auto flag = [&words](const char* name) {
        const auto at = std::find(words.begin(), words.end(), name);
        if (at == words.end()) return false;
        words.erase(at);
        return true;
    };
    const bool realtime_server = flag("--realtime-server");
    const bool realtime_sdl = flag("--realtime-sdl");
    auto word = [&](std::size_t index, const char* otherwise) {
        return index < words.size() ? words[index] : std::string(otherwise);
    };
    const int quiet = std::atoi(word(0, "600").c_str());
    const int busy = std::atoi(word(1, "60").c_str());
    const std::string backend = word(2, "pulse");
    const std::string period = word(3, "");
    std::printf("%s private server%s\n", realtime_server ? "real-time" : "stock",
                realtime_sdl ? ", SDL2's audio thread made real-time" : "");
    if (quiet > 0) Run(backend, period, quiet, false, realtime_server, realtime_sdl);
    if (busy > 0) Run(backend, period, busy, true, realtime_server, realtime_sdl);
    return 0;
}
