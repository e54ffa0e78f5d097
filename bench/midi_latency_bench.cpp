// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI-to-sound latency of the real program as a JACK client, measured from outside it the way a
// JACK graph hears it: a JACK server of its own on the dummy driver (256 frames at 44100 Hz), the
// program started with --audio jack and its MIDI input connected to this benchmark's JACK MIDI
// port, and its output recorded by a second client of the benchmark's, so that the graph runs
// sender, program, recorder in one cycle with no loop that JACK would have to break by a period.
// Each note-on goes out at the start of a period; its latency runs from that frame to the first
// frame of the note in the output.
// Run by hand in a Release build:
//   build/<dir>/bench/gridlume_midi_latency_bench [notes] [period frames, 64 to 2048]
//     [amsynth] [synthv1]
// A name after the period measures that synthesizer too, in the same run, each started
// without its window and connected as the program is. synthv1 plays as its LV2 plugin in the
// console jalv: its own JACK program needs the ALSA sequencer and crashes in its first period on
// a machine without /dev/snd/seq.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "jack_probe.h"
#include "percentile.h"
#include "processes.h"

namespace {

using gridlume::bench::Percentile;
using gridlume::testing::Child;
using gridlume::testing::JackProbe;
using gridlume::testing::PrivateDisplay;
using gridlume::testing::PrivateJack;
using gridlume::testing::SleepMs;
using gridlume::testing::TempDir;

constexpr int kRate = 44100;
constexpr int kNoteMs = 150;  // the keyboard window's envelope is over long before this
constexpr int kGapMs = 150;

// A synthesizer under measurement: how to start it, and its JACK client's name.
struct Subject {
    std::string name;
    std::vector<std::string> command;
    std::string client;
};

// Plays `notes` notes through `subject` and prints the latencies; false when it could not.
bool Measure(const Subject& subject, int notes, int period, const std::vector<std::string>& env,
             const std::string& folder, JackProbe& sender, JackProbe& probe) {
    Child synth(subject.command, env, folder + "/" + subject.name + ".log");
    auto log = [&] { return gridlume::testing::ReadFile(folder + "/" + subject.name + ".log"); };
    std::vector<std::string> midi_in;
    std::vector<std::string> audio_out;
    for (int waited = 0; waited < 200; ++waited) {
        midi_in = sender.PortsOf(subject.client, true, true);
        audio_out = sender.PortsOf(subject.client, false, false);
        if (!midi_in.empty() && !audio_out.empty()) break;
        SleepMs(50);
    }
    if (midi_in.empty() || audio_out.empty()) {
        std::fprintf(stderr, "%s: no JACK MIDI input and audio output appeared: %s\n",
                     subject.name.c_str(), log().c_str());
        return false;
    }
    // The program connects itself (--midi-connect); the others are connected here.
    for (int waited = 0; waited < 100 && sender.ConnectionsOf(sender.midi_out()).empty();
         ++waited) {
        if (subject.name != "gridlume") sender.Connect(sender.midi_out(), midi_in.front());
        SleepMs(50);
    }
    // Some connect their outputs to every input there is by themselves.
    const std::vector<std::string> already = probe.ConnectionsOf(audio_out.front());
    const bool connected =
        std::find(already.begin(), already.end(), probe.audio_in()) != already.end();
    if (!connected && !probe.Connect(audio_out.front(), probe.audio_in())) {
        std::fprintf(stderr, "%s: its output %s could not be connected: %s\n", subject.name.c_str(),
                     audio_out.front().c_str(), log().c_str());
        return false;
    }
    SleepMs(500);

    probe.StartRecording();
    SleepMs(100);
    std::vector<std::uint32_t> sent;
    for (int n = 0; n < notes; ++n) {
        const std::uint8_t note = static_cast<std::uint8_t>(48 + 6 + n % 18);
        sent.push_back(sender.SendMidi(0x90, note, 100));
        SleepMs(kNoteMs);
        sender.SendMidi(0x80, note, 0);
        SleepMs(kGapMs);
    }
    const std::vector<std::int16_t> heard = probe.StopRecording();
    const std::uint32_t start = probe.recording_start();
    // The whole group: a synthesizer started through a shell ends with it.
    kill(-synth.pid(), SIGTERM);
    synth.Wait(std::chrono::seconds(5));

    std::vector<double> latencies_ms;
    int missed = 0;
    for (const std::uint32_t at : sent) {
        const std::size_t from = at - start;
        const std::size_t until = std::min(
            heard.size(), from + kRate * kNoteMs / 1000 + 2 * static_cast<std::size_t>(period));
        std::optional<std::size_t> onset;
        for (std::size_t i = from; i < until && !onset; ++i) {
            if (heard[i] != 0) onset = i;
        }
        if (at == 0 || !onset) {
            ++missed;
            continue;
        }
        latencies_ms.push_back((*onset - from) * 1000.0 / kRate);
    }
    if (latencies_ms.empty()) {
        std::fprintf(stderr, "%s: no note was heard\n", subject.name.c_str());
        return false;
    }
    const double period_ms = period * 1000.0 / kRate;
    // The note sounds in the period it arrives: the millisecond its frame falls in, and the
    // attack's first millisecond.
    const double goal_ms = 1.1 + 1.0;
    const auto late = std::count_if(latencies_ms.begin(), latencies_ms.end(),
                                    [goal_ms](double ms) { return ms > goal_ms; });
    std::printf(
        "%-9s MIDI note-on to first frame of sound, %zu notes (%d not heard), JACK dummy at %d "
        "frames / %d Hz: median %.2f ms, min %.2f ms, max %.2f ms (a period is %.2f ms); %td "
        "later than the goal of 1.1 ms + the attack's first millisecond = %.2f ms\n",
        subject.name.c_str(), latencies_ms.size(), missed, period, kRate,
        Percentile(latencies_ms, 50), *std::min_element(latencies_ms.begin(), latencies_ms.end()),
        *std::max_element(latencies_ms.begin(), latencies_ms.end()), period_ms, late, goal_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int notes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int period = argc > 2 ? std::clamp(std::atoi(argv[2]), 64, 2048) : 256;
    PrivateJack jack(kRate, period);
    if (!jack.ready()) {
        std::fprintf(stderr, "the private JACK server did not start\n");
        return 1;
    }
    jack.UseInThisProcess();
    PrivateDisplay display;
    TempDir dir;
    // Opened first, it keeps the name "gridlume-probe".
    JackProbe sender(0.1);
    JackProbe probe(notes * (kNoteMs + kGapMs) / 1000.0 + 2.0);
    if (!sender.ok() || !probe.ok()) {
        std::fprintf(stderr, "the benchmark's JACK client could not open\n");
        return 1;
    }
    std::vector<std::string> env = jack.ClientEnv();
    env.insert(env.end(), {display.Env(), "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir.path(),
                           "HOME=" + dir.path()});
    std::vector<Subject> subjects = {{"gridlume",
                                      {GRIDLUME_EXECUTABLE, "--audio", "jack", "--no-connect",
                                       "--midi-connect", sender.midi_out()},
                                      "Gridlume Synth"}};
    // Other synthesizers to measure in the same run, each without its window.
    for (int i = 3; i < argc; ++i) {
        const std::string peer = argv[i];
        if (peer == "amsynth") {
            subjects.push_back({peer, {"amsynth", "-x", "-a", "jack", "-m", "jack"}, "amsynth"});
        } else if (peer == "synthv1") {
            // The console jalv ends at the end of its input, so its input is a pipe that stays
            // open; both are in the child's process group and go with it.
            subjects.push_back(
                {peer,
                 {"sh", "-c",
                  "sleep 3600 | exec jalv -x -n synthv1 http://synthv1.sourceforge.net/lv2"},
                 "synthv1"});
        } else {
            std::fprintf(stderr, "unknown synthesizer %s: amsynth or synthv1\n", peer.c_str());
            return 2;
        }
    }
    bool all = true;
    for (const Subject& subject : subjects) {
        all = Measure(subject, notes, period, env, dir.path(), sender, probe) && all;
    }
    return all ? 0 : 1;
}
