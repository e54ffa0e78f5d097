#include <QApplication>
#include <QMainWindow>
#include <cstdio>

#include "sound/clock.h"
#include "sound/sdl/sdl_sound_device.h"
#include "sound/synth.h"
#include "ui/qt_timer_adapter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gridlume::SdlSoundDevice device;
    gridlume::SteadyClock clock;
    gridlume::Synth synth(device, clock);
    if (const gridlume::DeviceStatus status = synth.StartUp(); !status.ok) {
        std::fprintf(stderr, "Gridlume Synth: %s\n",
                     status.reason.c_str());
        return 1;
    }
    gridlume::QtTimerAdapter timers(synth.timers());
    QMainWindow window;
    window.setWindowTitle("Quorvel Gridlume Synth");
    window.resize(542, 509);
    window.show();
    timers.Start();
    const int code = app.exec();
    synth.Shutdown();
    return code;
}
