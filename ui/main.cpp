// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/command_line/command_line.h"
#include "adapters/display/display_check.h"
#include "adapters/sdl_audio/alsa_diagnostics.h"
#include "adapters/wav/render_command.h"
#include "common/one_line.h"
#include "sound/clock.h"
#include "sound/recording_ring.h"
#include "sound/sound_output_reports.h"
#include "synth/engine_host.h"
#include "synth/synth.h"
#include "synth/view_watch.h"
#include "ui/midi_hookup.h"
#include "ui/platform_start_guard.h"
#include "ui/plugin_editor.h"
#include "ui/qt_timer_adapter.h"
#include "ui/sound_output.h"
#include "ui/windows/meter_window.h"
#include "ui/windows/pattern_file_actions.h"
#include "ui/windows/recording_actions.h"
#include "ui/windows/window_places.h"
#include "ui/windows/window_set.h"

namespace {

constexpr int kLossPollMs = 500;
// How often the windows' look is taken at what the engine plays: a little under the pace of a
// 60 Hz screen. The look runs on a thread of its own and wakes the UI thread only for a view that
// is new, so that an idle program's UI thread sleeps.
constexpr int kEngineViewMs = 20;
// Four seconds at 48 kHz: far more than a writer thread that wakes every 50 ms ever lags.
constexpr std::size_t kRecordingRingFrames = 4 * 48000;

// A termination request (the session ending, a kill) arrives as a signal. The handler only
// writes a byte; the event loop then closes the main window, which releases the sound device and
// ends the program as any other close by the platform does.
int termination_pipe[2] = {-1, -1};

void OnTermination(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(termination_pipe[1], &byte, 1);
}

bool CatchTermination() {
    if (pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = OnTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed before the sound output starts, so that SDL leaves these signals to us.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return true;
}

gridlume::SyncSource SyncSourceFor(gridlume::SyncOption option) {
    switch (option) {
        case gridlume::SyncOption::Jack:
            return gridlume::SyncSource::JackTransport;
        case gridlume::SyncOption::Midi:
            return gridlume::SyncSource::MidiClock;
        case gridlume::SyncOption::Own:
            break;
    }
    return gridlume::SyncSource::Own;
}

QString SyncSourceCaption(gridlume::SyncOption option) {
    switch (option) {
        case gridlume::SyncOption::Jack:
            return QStringLiteral("the JACK transport");
        case gridlume::SyncOption::Midi:
            return QStringLiteral("MIDI clock");
        case gridlume::SyncOption::Own:
            break;
    }
    return QStringLiteral("the sequencer's own speed");
}

// Says each outside notice once, when the engine first raises it, and keeps the speed slider
// disabled while an outside source sets the pace.
void ShowOutsideTime(const gridlume::EngineView& view, gridlume::ui::MainWindow& main_window) {
    static std::uint8_t said = 0;
    const std::uint8_t fresh = view.outside_notices & ~said;
    if ((fresh & gridlume::kNoticeNoTimebaseMaster) != 0) {
        gridlume::SayLine(
            "the JACK transport has no timebase master: the steps play free at their own speed");
    }
    if ((fresh & gridlume::kNoticeClockLost) != 0) {
        gridlume::SayLine("the MIDI clock went silent for over a second: the steps stopped");
    }
    said |= view.outside_notices;
    main_window.SetSpeedFromOutside(view.led_from_outside);
    if (view.led_from_outside) main_window.ShowOutsidePlaying(view.lamp);
}

// The windows on a display, playing through the sound output: the program as most people meet it.
int RunWindows(int argc, char** argv, const gridlume::Options& options,
               gridlume::DisplayCheck& display_check) {
    std::optional<QApplication> made;
    // Until the sound output is open, Qt's own messages would come before the one line of a
    // failed start; the guard holds them back until then.
    gridlume::ui::PlatformStartGuard guard;
    // The windows repaint small boxes many times a second (the step lamps, the meters). With
    // shared-memory images Qt waits for the X server's answer before each repaint and wakes a
    // thread of its own for each completion; over the socket those few kilobytes cost less. A
    // setting of the user's own is left as it is, and ours is not handed on to children.
    const bool socket_images = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (socket_images) qputenv("QT_XCB_NO_MITSHM", "1");
    made.emplace(argc, argv);
    if (socket_images) qunsetenv("QT_XCB_NO_MITSHM");
    // Qt has its own connection now, so the server sees no last client leave.
    display_check.Release();
    guard.PlatformUp();
    QApplication& app = *made;
    // The main window has no close box; the program ends through Exit or through MainWindow itself,
    // never because its last visible window went away.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool catching = CatchTermination();

    gridlume::SilenceAlsaDiagnostics();
    // Made before the device, so that they outlive the last callback that reaches them.
    gridlume::RecordingRing recording_ring(kRecordingRingFrames);
    gridlume::EngineHost engine(44100);
    engine.SetMidiBase(options.midi_base);
    if (const gridlume::Status started = engine.StartUp(); !started.ok()) {
        gridlume::SayLine(started.why());
        return 1;
    }
    engine.SetSync(
        SyncSourceFor(options.sync),
        gridlume::StepLengthFor(options.step_length).value_or(gridlume::StepLength::Sixteenth),
        options.send_clock);
    // Under --audio jack the MIDI input is a port of the output's own client, read in its
    // process callback, so that a note sounds in the period it arrives.
    std::shared_ptr<gridlume::JackMidiInput> jack_midi;
    if (options.audio == gridlume::AudioBackend::Jack) {
        jack_midi = std::make_shared<gridlume::JackMidiInput>();
        jack_midi->connect = options.midi_connect;
    }
    const std::unique_ptr<gridlume::SoundDevice> output =
        gridlume::MakeSoundDevice(options, &engine, jack_midi);
    gridlume::SoundDevice& device = *output;
    // Where the output can run the engine in its callback, the whole synth plays there in frame
    // time and the synth here is the windows' document, which the engine follows by messages.
    // Elsewhere the synth here plays itself on the UI thread's timers and writes the tables.
    const bool engine_in_output = device.SetFrameSource(&engine);
    engine.engine().device().SetRateConversion(
        options.raw_output ? gridlume::RateConversion::Raw : gridlume::RateConversion::BandLimited);
    // A recording started while the output rests wakes it, so that the recording holds the
    // silence as it is played.
    if (engine_in_output) recording_ring.SetWake(engine.rest_wake());
    const bool recordable = engine_in_output
                                ? engine.engine().device().SetRecordingTap(&recording_ring)
                                : device.SetRecordingTap(&recording_ring);
    gridlume::SteadyClock clock;
    gridlume::Synth synth(device, clock);
    if (const gridlume::Status status = synth.StartUp(); !status.ok()) {
        gridlume::SayLine(status.why());
        return 1;
    }
    guard.Started();

    gridlume::ui::WindowSet windows(synth);
    gridlume::ui::MainWindow& main_window = windows.main_window();
    // Where the user left the windows last time, unless asked for the fixed places again.
    if (options.reset_windows) {
        gridlume::ui::ForgetWindowPlaces();
    } else {
        gridlume::ui::RestoreWindowPlaces(windows.PlacedWindows());
    }
    main_window.show();
    main_window.ApplyOuterWidth();
    // Both are owned by the main window.
    auto* files = new gridlume::ui::PatternFileActions(synth, main_window);
    if (options.pattern_file) files->OpenAtStartUp(QString::fromStdString(*options.pattern_file));
    new gridlume::ui::RecordingActions(recording_ring, main_window, recordable);

    std::optional<gridlume::EngineLink> link;
    std::optional<gridlume::QtTimerAdapter> timers;
    // Runs only while the engine's queue could not take every edit: the whole document goes
    // again at the look's pace until it fits.
    QTimer catch_up;
    // The UI thread's end of the look; made before the watch, so that it outlives it.
    QObject looks;
    std::optional<gridlume::ViewWatch> watch;
    if (engine_in_output) {
        link.emplace(synth, engine, [&catch_up] {
            if (!catch_up.isActive()) catch_up.start(kEngineViewMs);
        });
        QObject::connect(&catch_up, &QTimer::timeout, [&link, &catch_up] {
            link->PostDocument();
            if (!link->behind()) catch_up.stop();
        });
        // A file opened at start-up reached the document before the link was made.
        link->PostDocument();
        main_window.ShowSyncSource(SyncSourceCaption(options.sync));
        // The meters change only when a look brings a new view, so the meter window paints
        // after a look rather than waking on a timer of its own.
        gridlume::ui::MeterWindow& meter_window = windows.meter_window();
        meter_window.RefreshOnlyWhenTold();
        watch.emplace(engine, std::chrono::milliseconds(kEngineViewMs),
                      [&looks, &watch, &link, &engine, &main_window, &meter_window] {
                          QMetaObject::invokeMethod(
                              &looks,
                              [&watch, &link, &engine, &main_window, &meter_window] {
                                  watch->Looked();
                                  if (!link->ShowEngine()) return;
                                  ShowOutsideTime(engine.view(), main_window);
                                  meter_window.Refresh();
                              },
                              Qt::QueuedConnection);
                      });
    } else {
        timers.emplace(synth.timers());
        timers->Start();
    }
    gridlume::MidiHandle midi =
        gridlume::StartMidi(options, synth, engine_in_output ? &engine : nullptr,
                            engine_in_output ? jack_midi : nullptr);

    // A sound server that goes away must not take the program with it: say so once, play on,
    // and say so once more when it is back.
    gridlume::SoundOutputReports reports(device, options.verbose);
    auto say = [](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) gridlume::SayLine(line);
    };
    QTimer loss_poll;
    QObject::connect(&loss_poll, &QTimer::timeout, [&] { say(reports.Poll()); });
    loss_poll.start(kLossPollMs);

    // The session may end the program without asking; the device is released all the same.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        gridlume::ui::SaveWindowPlaces(windows.PlacedWindows());
        say(reports.AtExit());
        synth.Shutdown();
    });
    std::unique_ptr<QSocketNotifier> termination;
    if (catching) {
        termination = std::make_unique<QSocketNotifier>(termination_pipe[0], QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, [&main_window] {
            char byte = 0;
            while (read(termination_pipe[0], &byte, 1) > 0) {
            }
            main_window.EndProgram();
        });
    }
    const int code = QApplication::exec();
    midi.reset();
    synth.Shutdown();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // libjack talks to its server over a socket; a server that dies while a request is on its
    // way must not end the program with SIGPIPE. The write fails instead, and the output reports
    // the loss as it does any other.
    signal(SIGPIPE, SIG_IGN);
    // The LV2 plugin's window library starts the program as its window: not an option a user
    // gives, so it is read here, apart from the command line.
    if (argc == 4 && std::string(argv[1]) == "--lv2-editor") {
        gridlume::DisplayCheck display_check;
        if (const gridlume::Status& found = display_check.found(); !found.ok()) {
            gridlume::SayLine("no display could be opened: " + found.why());
            return 1;
        }
        display_check.Release();
        try {
            return gridlume::ui::RunPluginEditor(argc, argv, std::stoi(argv[2]),
                                                 std::stoul(argv[3]));
        } catch (const std::exception& failure) {
            gridlume::SayLine(failure.what());
            return 1;
        }
    }
    // The command line is read before any window system is touched, so that --help, --version
    // and a bad option work with no display.
    const gridlume::Result<gridlume::Options> parsed =
        gridlume::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        gridlume::SayLine(parsed.why());
        return 2;
    }
    const gridlume::Options& options = *parsed;
    if (options.help) {
        std::fputs(gridlume::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", gridlume::VersionText().c_str());
        return 0;
    }

    // Rendering needs neither a display nor a sound device, so it runs before either is looked for.
    if (options.render_in) {
        return gridlume::RunRenderCommand(
            *options.render_in, options.render_seconds, options.render_out,
            options.raw_output ? gridlume::RateConversion::Raw
                               : gridlume::RateConversion::BandLimited);
    }

    // Without this check Qt prints four lines and aborts with a core dump.
    gridlume::DisplayCheck display_check;
    if (const gridlume::Status& found = display_check.found(); !found.ok()) {
        gridlume::SayLine("no display could be opened: " + found.why());
        return 1;
    }
    try {
        return RunWindows(argc, argv, options, display_check);
    } catch (const std::exception& failure) {
        // Whatever start-up could not do (memory, a library refusing), one line rather than
        // std::terminate's abort.
        gridlume::SayLine(failure.what());
        return 1;
    }
}
