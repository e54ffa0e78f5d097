// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_timer_adapter.h"

namespace gridlume {

// Keeps four QTimers in step with the core timers: slot i belongs to the i-th timer in firing
// order, a timeout calls that timer's Fire(), and each change the timer reports goes through
// Follow(), which ignores it until Start() has set the flag.
QtTimerAdapter::QtTimerAdapter(TimerSet& timers, QObject* parent)
    : QObject(parent), timers_(timers) {
    const auto order = timers_.InFiringOrder();
    for (int i = 0; i < 4; ++i) {
        Timer* timer = order[i];
        QTimer& qtimer = qtimers_[i];
        qtimer.setTimerType(Qt::PreciseTimer);
        connect(&qtimer, &QTimer::timeout, this, [timer] { timer->Fire(); });
        timer->SetChangeListener([this, i](const Timer& changed) { Follow(i, changed); });
    }
}

void QtTimerAdapter::Start() {
    started_ = true;
    const auto order = timers_.InFiringOrder();
    // Catches up with timers set running before this call, whose changes Follow() let pass.
    for (int i = 0; i < 4; ++i) Follow(i, *order[i]);
}

void QtTimerAdapter::Follow(int index, const Timer& timer) {
    QTimer& qtimer = qtimers_[index];
    if (!started_) return;
    if (timer.running()) {
        // start() restarts the countdown, as re-arming a core timer does.
        qtimer.start(timer.interval());
    } else {
        qtimer.stop();
    }
}

}  // namespace gridlume
