// SPDX-License-Identifier: GPL-3.0-or-later
// Key to sound through the real X path: XTest key presses on a private Xvfb, each timestamped on
// CLOCK_MONOTONIC, against the private null sink's monitor read in 32-frame chunks on the same
// clock, with a fitted line giving every recorded sample the time the sink played it. The
// latency of a note is from its key event to the first sample that is not silence.
// Run by hand in a Release build:
//   build/<dir>/bench/gridlume_key_to_sound_bench [--realtime-server] [--monitor-chunk=FRAMES]
//       [NOTES [BACKEND...]]
// NOTES per period (default 40); BACKEND pulse or sdl (default both), each at the output's own
// period and then at every period, or BACKEND:PERIOD for one alone (e.g. pulse:64, sdl:default).
// --realtime-server runs the whole private server real-time (see SynthUnderTest).
// --monitor-chunk reads the monitor in chunks of FRAMES (default 32) at 44100 Hz: PipeWire runs
// its graph at the least quantum any node asks for, so short chunks hold it to a quantum shorter
// than the program's own, and a figure for the program's own quantum needs chunks at least as
// long as its period.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "monitor_capture.h"
#include "percentile.h"
#include "processes.h"
#include "synth_under_test.h"

namespace {

using gridlume::bench::MonitorCapture;
using gridlume::bench::Percentile;
using gridlume::bench::SynthUnderTest;

constexpr int kRate = 44100;
constexpr int kChunkFrames = 32;

std::string ObtainedLine(const std::string& log) {
    const std::size_t at = log.find("sound output: ");
    if (at == std::string::npos) return "(not reported)";
    const std::size_t end = log.find_first_of(";\n", at);
    return log.substr(at, end - at);
}

// Every move of the output's server buffer the program reported, one to a line: a figure taken
// while the buffer was grown is not the smallest buffer's.
std::string BufferMoves(const std::string& log) {
    std::string moves;
    std::size_t at = 0;
    while (true) {
        at = std::min(log.find("server buffer grew", at), log.find("server buffer shrank", at));
        if (at == std::string::npos) return moves;
        const std::size_t end = log.find('\n', at);
        moves += "      " + log.substr(at, end - at) + "\n";
        if (end == std::string::npos) return moves;
        at = end;
    }
}

// `period` is empty for the output's own choice.
void Measure(const std::string& backend, const std::string& period, int notes, bool realtime_server,
             int chunk_frames) {
    std::vector<std::string> arguments = {"--audio", backend, "--verbose"};
    if (!period.empty()) arguments.insert(arguments.end(), {"--period", period});
    const std::string shown = period.empty() ? "default" : period;
    SynthUnderTest synth(arguments, realtime_server);
    if (!synth.failure().empty()) {
        std::printf("%s %s: %s\n", backend.c_str(), shown.c_str(), synth.failure().c_str());
        return;
    }
    MonitorCapture capture(synth.server(), synth.monitor(), kRate, chunk_frames);
    if (!capture.ok()) {
        std::printf("%s %s: the monitor could not be recorded\n", backend.c_str(), shown.c_str());
        return;
    }
    gridlume::testing::SleepMs(1000);
    synth.FocusKeyboard();
    gridlume::testing::SleepMs(300);
    std::vector<std::int64_t> presses;
    unsigned jitter = 12345;
    for (int note = 0; note < notes; ++note) {
        presses.push_back(synth.Key("m", true));
        gridlume::testing::SleepMs(30);
        synth.Key("m", false);
        // A varying pause, so that key events fall at every phase of the 1 ms timers and of
        // the device period.
        jitter = jitter * 1103515245u + 12345u;
        gridlume::testing::SleepMs(570 + static_cast<int>((jitter >> 16) % 37));
    }
    gridlume::testing::SleepMs(300);
    capture.Finish();
    const std::string log = synth.Log();
    synth.Stop();

    const std::vector<std::int16_t>& samples = capture.samples();
    std::vector<double> latencies;
    int not_silent_before = 0;
    for (const std::int64_t press : presses) {
        const std::size_t at = capture.IndexAt(static_cast<double>(press));
        const std::size_t quiet = kRate / 100;  // 10 ms of silence before the key
        if (at < quiet || at >= samples.size()) continue;
        if (std::any_of(samples.begin() + (at - quiet), samples.begin() + at,
                        [](std::int16_t s) { return s != 0; })) {
            ++not_silent_before;
            continue;
        }
        const std::size_t limit = std::min(samples.size(), at + kRate / 10);
        for (std::size_t i = at; i < limit; ++i) {
            if (samples[i] != 0) {
                latencies.push_back((capture.PlayTimeNs(static_cast<double>(i)) - press) / 1e6);
                break;
            }
        }
    }
    std::printf(
        "%-5s period %7s: key to sound median %.2f ms, p90 %.2f ms, range %.2f-%.2f ms "
        "(n=%zu of %d, %d not silent before; fit spread %.2f ms)\n      %s\n",
        backend.c_str(), shown.c_str(), Percentile(latencies, 50), Percentile(latencies, 90),
        Percentile(latencies, 0), Percentile(latencies, 100), latencies.size(), notes,
        not_silent_before, capture.FitSpreadMs(), ObtainedLine(log).c_str());
    std::printf("%s", BufferMoves(log).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    const bool realtime_server = !words.empty() && words.front() == "--realtime-server";
    if (realtime_server) words.erase(words.begin());
    int chunk_frames = kChunkFrames;
    constexpr std::string_view kChunkFlag = "--monitor-chunk=";
    if (!words.empty() && words.front().starts_with(kChunkFlag)) {
        chunk_frames = std::max(1, std::atoi(words.front().c_str() + kChunkFlag.size()));
        words.erase(words.begin());
    }
    const int notes = words.empty() ? 40 : std::atoi(words.front().c_str());
    std::vector<std::string> backends(words.begin() + std::min<std::size_t>(words.size(), 1),
                                      words.end());
    if (backends.empty()) backends = {"pulse", "sdl"};
    std::printf("%s private server\n", realtime_server ? "real-time" : "stock");
    for (const std::string& backend : backends) {
        const std::size_t colon = backend.find(':');
        if (colon != std::string::npos) {
            const std::string period = backend.substr(colon + 1);
            Measure(backend.substr(0, colon), period == "default" ? "" : period, notes,
                    realtime_server, chunk_frames);
            continue;
        }
        for (const char* period : {"", "64", "128", "256", "512"}) {
            Measure(backend, period, notes, realtime_server, chunk_frames);
        }
    }
    return 0;
}
