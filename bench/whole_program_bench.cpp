// SPDX-License-Identifier: GPL-3.0-or-later
// The running program as a whole: its own X display and PulseAudio null sink, the real windows,
// the real SDL2 output. Reports, in one run:
//   - generator passes per second against an empty 1 ms precise timer (idle, then playing at
//     1 ms steps with the meter window hidden and then shown);
//   - key-to-sound latency: from a key event on the keyboard box until the callback that
//     carries the new note returns, plus the buffering the sound server reports;
//   - the audio callback's health over the playing minute;
//   - the MIDI hand-off: from a message pushed on a thread of its own, as RtMidi's thread pushes
//     it, until its note has triggered on the UI thread, idle and while playing with the meter
//     shown;
//   - the CPU the whole process uses and its main thread alone, the wake-ups of its main thread
//     (voluntary and forced context switches, as the kernel counts them) and the CPU of the X
//     server it draws on.
// Run by hand in a Release build: build/<dir>/bench/gridlume_whole_program_bench
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/midi/midi_message_queue.h"
#include "adapters/sdl_audio/sdl_sound_device.h"
#include "keyboard/midi_notes.h"
#include "percentile.h"
#include "processes.h"
#include "sound/clock.h"
#include "synth/synth.h"
#include "ui/midi_queue_watcher.h"
#include "ui/qt_timer_adapter.h"
#include "ui/widgets/piano_box.h"
#include "ui/windows/window_set.h"

namespace {

using gridlume::bench::Percentile;

// Allocations made on SDL's audio thread, told apart by the thread's name.
std::atomic<std::uint64_t> audio_thread_allocations{0};

bool OnAudioThread() {
    thread_local int known = -1;
    if (known < 0) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        known = std::strncmp(name, "SDLAudio", 8) == 0 ? 1 : 0;
    }
    return known == 1;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread alone, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

std::uint64_t NowNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Runs the event loop for `ms` milliseconds.
void RunFor(int ms) {
    QTimer::singleShot(ms, qApp, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

struct Phase {
    double passes_per_second;
    double empty_ticks_per_second;
    double cpu_percent;
    double main_thread_cpu_percent;
    double wakeups_per_second;
    double x_server_cpu_percent;
};

void PrintPhase(const char* name, const Phase& phase) {
    std::printf(
        "%-22s %5.0f passes/s, empty timer %5.0f ticks/s (%.3f of 1000/s), ratio %.3f, "
        "cpu %4.1f%% (main thread %4.1f%%), main thread %5.0f wake-ups/s, X server cpu %4.1f%%\n",
        name, phase.passes_per_second, phase.empty_ticks_per_second,
        phase.empty_ticks_per_second / 1000.0,
        phase.passes_per_second / phase.empty_ticks_per_second, phase.cpu_percent,
        phase.main_thread_cpu_percent, phase.wakeups_per_second, phase.x_server_cpu_percent);
}

struct HandOffs {
    std::vector<double> ms;
    int lost = 0;
};

void PrintHandOffs(const char* name, const HandOffs& h) {
    const auto over_1ms =
        std::count_if(h.ms.begin(), h.ms.end(), [](double ms) { return ms > 1.0; });
    std::printf(
        "MIDI hand-off, pushed to triggered, %-22s median %.3f ms, 90th %.3f ms, 99th %.3f "
        "ms, max %.3f ms, %td of %zu over 1 ms (%d not taken)\n",
        name, Percentile(h.ms, 50), Percentile(h.ms, 90), Percentile(h.ms, 99),
        h.ms.empty() ? 0.0 : *std::max_element(h.ms.begin(), h.ms.end()), over_1ms, h.ms.size(),
        h.lost);
}

// `count` MIDI messages, one at a time, through the real queue and the watcher the program uses,
// into the keyboard box. Each waits for the last to be taken, then a while that falls anywhere
// within the 1 ms timers' ticks, so the messages meet the UI thread busy and idle alike.
HandOffs MeasureMidiHandOff(gridlume::Synth& synth, int count) {
    using namespace gridlume;
    MidiMessageQueue queue;
    MidiNoteInput notes(synth.keyboard(), 48);
    HandOffs result;
    result.ms.reserve(static_cast<std::size_t>(count));
    std::atomic<std::uint64_t> pushed_ns{0};
    std::atomic<int> taken{0};
    MidiQueueWatcher watcher(queue, [&](const MidiMessage& message) {
        notes.Receive(message.bytes.data(), message.size);
        // acquire: pairs with the producer's release, so the time is that message's.
        result.ms.push_back((NowNs() - pushed_ns.load(std::memory_order_acquire)) / 1e6);
        taken.fetch_add(1, std::memory_order_release);
    });
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int n = 0; n < count; ++n) {
            const std::uint64_t deadline = NowNs() + 2'000'000'000ULL;
            while (taken.load(std::memory_order_acquire) < n && NowNs() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(5000 + (n * 7919) % 3000));
            MidiMessage message;
            message.bytes = {static_cast<std::uint8_t>(n % 2 == 0 ? 0x90 : 0x80), 59, 100};
            message.size = 3;
            // release: the time is visible before the message that it belongs to.
            pushed_ns.store(NowNs(), std::memory_order_release);
            queue.Push(message);
        }
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) RunFor(100);
    RunFor(100);
    producer.join();
    result.lost = count - taken.load(std::memory_order_acquire);
    return result;
}

}  // namespace

void* operator new(std::size_t size) {
    if (OnAudioThread()) audio_thread_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    using namespace gridlume;
    const int playing_seconds = argc > 1 ? std::atoi(argv[1]) : 60;

    testing::PrivateDisplay display;
    testing::PrivatePulse pulse;
    if (!pulse.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    pulse.UseInThisProcess();

    QApplication app(argc, argv);
    SdlSoundDevice device;
    SteadyClock clock;
    Synth synth(device, clock);
    if (const Status status = synth.StartUp(); !status.ok()) {
        std::fprintf(stderr, "%s\n", status.why().c_str());
        return 1;
    }
    ui::WindowSet windows(synth);
    windows.main_window().show();
    QtTimerAdapter timers(synth.timers());

    std::uint64_t passes = 0;
    synth.timers().pass_timer.SetHandler([&] {
        ++passes;
        synth.generator().Pass();
    });
    std::uint64_t empty_ticks = 0;
    QTimer empty;
    empty.setTimerType(Qt::PreciseTimer);
    QObject::connect(&empty, &QTimer::timeout, [&] { ++empty_ticks; });
    timers.Start();
    empty.start(1);
    RunFor(1000);  // settle: windows mapped, the stream running

    auto measure = [&](int ms) {
        const std::uint64_t passes0 = passes;
        const std::uint64_t ticks0 = empty_ticks;
        const double cpu0 = CpuSeconds();
        const double main_cpu0 = ThreadCpuSeconds();
        const std::uint64_t switches0 = testing::ContextSwitches(getpid(), getpid());
        const double x_cpu0 = testing::ProcessCpuSeconds(display.server_pid());
        QElapsedTimer wall;
        wall.start();
        RunFor(ms);
        const double seconds = wall.nsecsElapsed() / 1e9;
        return Phase{(passes - passes0) / seconds,
                     (empty_ticks - ticks0) / seconds,
                     100.0 * (CpuSeconds() - cpu0) / seconds,
                     100.0 * (ThreadCpuSeconds() - main_cpu0) / seconds,
                     (testing::ContextSwitches(getpid(), getpid()) - switches0) / seconds,
                     100.0 * (testing::ProcessCpuSeconds(display.server_pid()) - x_cpu0) / seconds};
    };

    const Phase idle = measure(10000);
    const HandOffs midi_idle = MeasureMidiHandOff(synth, 1000);

    // Key-to-sound latency, from silence each time.
    ui::PianoBox* keys = windows.main_window().findChild<ui::PianoBox*>();
    keys->setFocus();
    std::vector<double> latencies_ms;
    for (int press = 0; press < 30; ++press) {
        RunFor(300);  // the last note has decayed and the output is silent again
        device.ArmOnsetProbe();
        const std::uint64_t start = NowNs();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
        QCoreApplication::sendEvent(keys, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m");
        QCoreApplication::sendEvent(keys, &up);
        RunFor(100);
        if (const std::uint64_t onset = device.onset_ns(); onset > start) {
            latencies_ms.push_back((onset - start) / 1e6);
        }
    }
    const testing::CommandResult inputs =
        testing::RunCommand({"pactl", "list", "sink-inputs"}, pulse.ClientEnv());
    double server_latency_ms = 0.0;
    std::smatch match;
    for (const char* field : {"Buffer Latency: ([0-9.]+) usec", "Sink Latency: ([0-9.]+) usec"}) {
        if (std::regex_search(inputs.output, match, std::regex(field))) {
            server_latency_ms += std::stod(match[1]) / 1000.0;
        }
    }

    // Playing at the fastest speed with the meter window shown.
    for (int step = 0; step < kSteps; ++step) {
        synth.pattern().SetValue(StepLane::Tone, step, 10 + step % 12);
    }
    synth.transport().SetSpeed(1);
    synth.transport().Play();
    // The same playing with the meter window hidden and then shown tells what painting it costs.
    const Phase playing_hidden = measure(10000);
    windows.meter_window().show();
    const std::uint64_t allocations0 = audio_thread_allocations.load();
    const Phase playing = measure(playing_seconds * 1000);
    const std::uint64_t audio_allocations = audio_thread_allocations.load() - allocations0;
    const CallbackStats stats = device.stats();
    const HandOffs midi = MeasureMidiHandOff(synth, 1000);
    synth.transport().Stop();
    RunFor(1000);  // the last note decays
    const Phase idle_shown = measure(10000);

    std::printf("cores: %d\n", static_cast<int>(std::thread::hardware_concurrency()));
    std::printf("device: %d Hz, %d frames per period (%.2f ms)\n", device.device_rate(),
                device.period_frames(), 1000.0 * device.period_frames() / device.device_rate());
    PrintPhase("idle, meter hidden:", idle);
    PrintPhase("playing, meter hidden:", playing_hidden);
    PrintPhase("playing, meter shown:", playing);
    PrintPhase("idle, meter shown:", idle_shown);
    std::printf("generator passes left out as repeats: %llu\n",
                static_cast<unsigned long long>(synth.generator().skipped_passes()));
    std::printf(
        "key to sound: median %.2f ms to the callback (n=%zu), + %.2f ms reported by the "
        "server = %.2f ms\n",
        Percentile(latencies_ms, 50), latencies_ms.size(), server_latency_ms,
        Percentile(latencies_ms, 50) + server_latency_ms);
    std::printf(
        "callback over %d s playing: %llu periods, longest %.1f us, longest gap %.2f ms "
        "(period %.2f ms), %llu allocations on the audio thread\n",
        playing_seconds, static_cast<unsigned long long>(stats.periods),
        stats.longest_callback_ns / 1e3, stats.longest_gap_ns / 1e6,
        1000.0 * device.period_frames() / device.device_rate(),
        static_cast<unsigned long long>(audio_allocations));
    PrintHandOffs("idle, meter hidden:", midi_idle);
    PrintHandOffs("playing, meter shown:", midi);
    synth.Shutdown();
    return 0;
}
