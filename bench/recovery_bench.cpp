// SPDX-License-Identifier: GPL-3.0-or-later
// What a user waits for when the sound server misbehaves, timed from outside the real program
// on a display and a null sink of its own.
//  - Coming back: a note is held, the server is killed, and once the program has said the
//    output was lost a new server is started on the same socket. The figure is from the start
//    of the new server to the first sound on its monitor.
//  - Ending: the server is frozen (SIGSTOP) while the program plays, then the program is sent
//    a signal. The figure is from the signal to the program's exit.
// Run by hand in a Release build:
//   build/<dir>/bench/gridlume_recovery_bench [TRIALS [BACKEND]]
// Defaults: 10 trials of each, pulse.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor_capture.h"
#include "percentile.h"
#include "processes.h"
#include "synth_under_test.h"

namespace {

using gridlume::bench::MonitorCapture;
using gridlume::bench::MonotonicNs;
using gridlume::bench::Percentile;
using gridlume::bench::SynthUnderTest;

constexpr int kRate = 44100;

int Occurrences(const std::string& log, const std::string& text) {
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// Waits up to `seconds` for the `count`th `text` in the program's output.
bool LogShows(SynthUnderTest& synth, const std::string& text, int count, int seconds) {
    for (int attempt = 0; attempt < seconds * 50; ++attempt) {
        if (Occurrences(synth.Log(), text) >= count) return true;
        gridlume::testing::SleepMs(20);
    }
    return false;
}

void ComingBack(const std::string& backend, int trials) {
    SynthUnderTest synth({"--audio", backend}, false);
    if (!synth.failure().empty()) {
        std::printf("%s\n", synth.failure().c_str());
        return;
    }
    synth.HoldNotes();
    synth.FocusKeyboard();
    synth.Key("m", true);
    synth.Key("m", false);
    gridlume::testing::SleepMs(1000);
    std::vector<double> back_ms;
    std::vector<double> server_start_ms;
    int silent = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        synth.pulse().Kill();
        if (!LogShows(synth, "the sound output was lost", trial, 5)) {
            std::printf("trial %d: the loss was never reported\n", trial);
            return;
        }
        // Lost some time ago: the program is somewhere in its once-a-second attempts.
        gridlume::testing::SleepMs(300 + 137 * trial % 700);
        const std::int64_t restarted = MonotonicNs();
        if (!synth.pulse().Restart()) {
            std::printf("trial %d: the private sound server did not start again\n", trial);
            return;
        }
        const std::int64_t answering = MonotonicNs();
        MonitorCapture capture(synth.server(), synth.monitor(), kRate, 32);
        if (!capture.ok()) {
            std::printf("trial %d: the monitor could not be recorded\n", trial);
            return;
        }
        gridlume::testing::SleepMs(3000);
        capture.Finish();
        const std::vector<std::int16_t>& samples = capture.samples();
        const auto first =
            std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
        if (first == samples.end()) {
            ++silent;
            continue;
        }
        const double played = capture.PlayTimeNs(static_cast<double>(first - samples.begin()));
        back_ms.push_back((played - static_cast<double>(restarted)) / 1e6);
        server_start_ms.push_back(static_cast<double>(answering - restarted) / 1e6);
    }
    const std::string log = synth.Log();
    synth.Stop();
    std::printf(
        "%-5s server restarted: sound again after median %.0f ms, p90 %.0f ms, range "
        "%.0f-%.0f ms from the new server's start (of which the server's own start-up "
        "%.0f ms); %d of %d trials still silent after 3 s; \"lost\" said %d times, "
        "\"back\" %d times\n",
        backend.c_str(), Percentile(back_ms, 50), Percentile(back_ms, 90), Percentile(back_ms, 0),
        Percentile(back_ms, 100), Percentile(server_start_ms, 50), silent, trials,
        Occurrences(log, "the sound output was lost"),
        Occurrences(log, "the sound output is back"));
    std::fflush(stdout);
}

void Ending(const std::string& backend, int trials, int signal_number, const char* name) {
    std::vector<double> end_ms;
    int hung = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SynthUnderTest synth({"--audio", backend}, false);
        if (!synth.failure().empty()) {
            std::printf("%s\n", synth.failure().c_str());
            return;
        }
        synth.FocusKeyboard();
        synth.Key("m", true);
        gridlume::testing::SleepMs(500);
        synth.pulse().Freeze();
        gridlume::testing::SleepMs(300);
        const std::int64_t sent = MonotonicNs();
        kill(synth.pid(), signal_number);
        const std::optional<int> status = synth.Wait(std::chrono::seconds(10));
        const std::int64_t ended = MonotonicNs();
        synth.pulse().Thaw();
        if (!status) {
            ++hung;
            continue;
        }
        end_ms.push_back(static_cast<double>(ended - sent) / 1e6);
    }
    std::printf(
        "%-5s server frozen, %s: ended after median %.0f ms, p90 %.0f ms, range "
        "%.0f-%.0f ms; %d of %d still running after 10 s\n",
        backend.c_str(), name, Percentile(end_ms, 50), Percentile(end_ms, 90),
        Percentile(end_ms, 0), Percentile(end_ms, 100), hung, trials);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string backend = argc > 2 ? argv[2] : "pulse";
    ComingBack(backend, trials);
    Ending(backend, trials, SIGTERM, "SIGTERM");
    Ending(backend, trials, SIGINT, "SIGINT");
    Ending(backend, trials, SIGHUP, "SIGHUP");
    return 0;
}
