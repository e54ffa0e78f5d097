// SPDX-License-Identifier: GPL-3.0-or-later
// Dropouts as a listener hears them: the real program holds one note on a private null sink
// while the sink's monitor is recorded; every run of exact silence of 2 ms or more inside the
// held note is a dropout. Once on a quiet machine, once with a busy loop on every core (each a
// process of its own, stopped by PID). The program's own --verbose report at exit gives the
// longest gap between callbacks.
// Run by hand in a Release build:
//   build/<dir>/bench/gridlume_dropout_bench [--realtime-server] [--realtime-sdl]
//       [QUIET_SECONDS [BUSY_SECONDS [BACKEND [PERIOD [AFTER_SECONDS]]]]]
// Defaults: 600 s quiet, 60 s busy, pulse, the output's own period. --realtime-server runs the
// whole private server real-time; --realtime-sdl gives SDL2's audio thread the real-time
// scheduling rtkit would grant it on a desktop (see SynthUnderTest). The server is a stock
// PulseAudio, or a PipeWire with GRIDLUME_TEST_SOUND_SERVER=pipewire (and SDL2 plays through
// its PipeWire driver with SDL_AUDIODRIVER=pipewire). After the busy run the note holds on for
// AFTER_SECONDS (default 60) while the output's server buffer comes back down; every change it
// reports under --verbose is printed with its time since the load began.
#include <algorithm>
#include <chrono>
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
constexpr double kSettleNs = 5e9;
// Counting silences needs no fine arrival times, so the monitor is read in long chunks: PipeWire
// runs its graph at the least quantum any node asks for, and a recording read in short ones would
// hold the graph to 5.3 ms cycles that the program alone, as on a desktop, would not ask for once
// its buffer has grown.
constexpr int kChunkFrames = 2048;

std::string After(const std::string& log, const std::string& marker) {
    const std::size_t at = log.rfind(marker);
    if (at == std::string::npos) return "(not reported)";
    return log.substr(at, log.find('\n', at) - at);
}

// Waits `ms`, printing each new line of the program's output that tells of its server buffer,
// stamped with the seconds since `origin`.
void WatchBuffer(const SynthUnderTest& synth, std::size_t& seen, int ms,
                 std::chrono::steady_clock::time_point origin) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        const std::string log = synth.Log();
        for (std::size_t at = log.find("server buffer ", seen); at != std::string::npos;
             at = log.find("server buffer ", at + 1)) {
            const std::size_t end_of_line = log.find('\n', at);
            if (end_of_line == std::string::npos) break;
            const double since =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
            std::printf("      %6.1f s: %s\n", since, log.substr(at, end_of_line - at).c_str());
            seen = end_of_line;
        }
        std::fflush(stdout);
        if (std::chrono::steady_clock::now() >= end) return;
        gridlume::testing::SleepMs(250);
    }
}

void Run(const std::string& backend, const std::string& period, int seconds, bool busy,
         int after_seconds, bool realtime_server, bool realtime_sdl) {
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
    MonitorCapture capture(synth.server(), synth.monitor(), kRate, kChunkFrames);
    gridlume::testing::SleepMs(500);
    std::size_t seen = synth.Log().size();
    const auto origin = std::chrono::steady_clock::now();
    const std::int64_t origin_ns = gridlume::bench::MonotonicNs();
    {
        std::optional<BusyCores> load;
        if (busy) load.emplace(static_cast<int>(std::thread::hardware_concurrency()));
        WatchBuffer(synth, seen, seconds * 1000, origin);
    }
    capture.Finish();
    if (busy && after_seconds > 0) {
        std::printf(
            "      load ended at %.1f s; holding on for %d s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(),
            after_seconds);
        WatchBuffer(synth, seen, after_seconds * 1000, origin);
    }
    synth.Stop();
    const std::string log = synth.Log();

    // The first half second of the recording may hold the monitor's own start.
    const std::vector<std::int16_t>& samples = capture.samples();
    // The load's first seconds are the buffer's time to grow: dropouts from then on are counted
    // apart as well.
    const std::size_t settled = capture.IndexAt(static_cast<double>(origin_ns) + kSettleNs);
    int dropouts = 0;
    int settled_dropouts = 0;
    std::size_t longest = 0;
    std::size_t settled_longest = 0;
    std::size_t run = 0;
    // When each dropout began, in seconds since the run's start, and how long it lasted: set
    // beside the buffer's moves above, they tell which size ran dry audibly.
    std::string when;
    const auto end_run = [&](std::size_t end) {
        if (run >= kDropoutSamples) {
            ++dropouts;
            if (end - run >= settled) ++settled_dropouts;
            char one[64];
            std::snprintf(one, sizeof one, "%s%.1f s (%.2f ms)", when.empty() ? "" : ", ",
                          (capture.PlayTimeNs(static_cast<double>(end - run)) -
                           static_cast<double>(origin_ns)) /
                              1e9,
                          1000.0 * static_cast<double>(run) / kRate);
            when += one;
        }
        longest = std::max(longest, run);
        if (end - run >= settled) settled_longest = std::max(settled_longest, run);
        run = 0;
    };
    for (std::size_t i = kRate / 2; i < samples.size(); ++i) {
        if (samples[i] == 0) {
            ++run;
            continue;
        }
        end_run(i);
    }
    end_run(samples.size());
    std::printf(
        "%-5s %s %4d s %s: %d dropouts of 2 ms or more, longest silence %.2f ms; "
        "after the first %d s: %d, longest %.2f ms; %.1f s recorded\n      dropouts at: %s\n"
        "      %s\n      at the start: %s\n",
        backend.c_str(), period.empty() ? "default" : period.c_str(), seconds,
        busy ? "every core busy" : "quiet", dropouts, 1000.0 * longest / kRate,
        static_cast<int>(kSettleNs / 1'000'000'000), settled_dropouts,
        1000.0 * settled_longest / kRate, static_cast<double>(samples.size()) / kRate,
        when.empty() ? "none" : when.c_str(), After(log, "callback so far: ").c_str(),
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
    const int after = std::atoi(word(4, "60").c_str());
    const bool pipewire =
        gridlume::testing::SoundServerFromEnvironment() == gridlume::testing::SoundServer::PipeWire;
    std::printf("%s private %s%s\n", realtime_server ? "real-time" : "stock",
                pipewire ? "PipeWire" : "PulseAudio",
                realtime_sdl ? ", SDL2's audio thread made real-time" : "");
    if (quiet > 0) Run(backend, period, quiet, false, after, realtime_server, realtime_sdl);
    if (busy > 0) Run(backend, period, busy, true, after, realtime_server, realtime_sdl);
    return 0;
}
