#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "sound/clock.h"
#include "sound/sdl/sdl_sound_device.h"
#include "sound/synth.h"
#include "ui/qt_timer_adapter.h"
#include "ui/window_set.h"

namespace {

constexpr int kLossPollMs = 500;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The main window has no close box; the program ends through Exit or through Form1 itself,
    // never because its last visible window went away.
    QApplication::setQuitOnLastWindowClosed(false);

    gridlume::SdlSoundDevice device;
    gridlume::SteadyClock clock;
    gridlume::Synth synth(device, clock);
    if (const gridlume::DeviceStatus status = synth.StartUp(); !status.ok) {
        std::fprintf(stderr, "Gridlume Synth: %s\n", status.reason.c_str());
        return 1;
    }

    gridlume::ui::WindowSet windows(synth);
    gridlume::ui::Form1& form1 = windows.form1();
    form1.show();
    form1.ApplyOuterWidth(synth.main_window_outer_width());

    gridlume::QtTimerAdapter timers(synth.timers());
    timers.Start();

    // A sound server that goes away must not take the program with it: say so once, play on.
    QTimer loss_poll;
    QObject::connect(&loss_poll, &QTimer::timeout, [&device] {
        if (const std::optional<std::string> loss = device.TakeLossReport()) {
            std::fprintf(stderr, "Gridlume Synth: the sound output was lost: %s\n", loss->c_str());
        }
    });
    loss_poll.start(kLossPollMs);

    // The session may end the program without asking; the device is released all the same.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&synth] { synth.Shutdown(); });
    const int code = QApplication::exec();
    synth.Shutdown();
    return code;
}
