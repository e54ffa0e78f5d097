// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <array>

#include "common/timer.h"

namespace gridlume {

// Maps each core timer onto a precise QTimer: interval and enabled flag follow the core timer,
// and each QTimer timeout fires the core handler. QTimer drops ticks that fall due while the
// thread is busy rather than queueing them, which is what the core expects.
// UI thread only.
class QtTimerAdapter : public QObject {
    Q_OBJECT
  public:
    explicit QtTimerAdapter(TimerSet& timers, QObject* parent = nullptr);

    // Starts delivering ticks; until then no timer fires, so start-up runs undisturbed.
    void Start();

  private:
    void Follow(int index, const Timer& timer);

    TimerSet& timers_;
    std::array<QTimer, 4> qtimers_;
    bool started_ = false;
};

}  // namespace gridlume
