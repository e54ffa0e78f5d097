// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace gridlume {

// A timer of the main window as a plain object: an interval in milliseconds, an enabled flag and
// a tick handler. Whoever drives time (the Qt adapter in the app, VirtualTime in tests) listens
// for changes and delivers ticks. An interval of 0 never ticks, even when enabled.
// UI thread only.
class Timer {
  public:
    using Handler = std::function<void()>;
    using ChangeListener = std::function<void(const Timer&)>;

    Timer(int interval_ms, bool enabled) : interval_ms_(interval_ms), enabled_(enabled) {}

    int interval() const { return interval_ms_; }
    bool enabled() const { return enabled_; }
    // True when a driver should deliver ticks.
    bool running() const { return enabled_ && interval_ms_ > 0; }

    void SetInterval(int interval_ms);
    void SetEnabled(bool enabled);

    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    // One driver at a time: the adapter that maps this timer onto real or virtual time.
    void SetChangeListener(ChangeListener listener) { listener_ = std::move(listener); }

    // Delivered by the driver; runs the handler to its end.
    void Fire() const {
        if (handler_) handler_();
    }

  private:
    void Changed() const {
        if (listener_) listener_(*this);
    }

    int interval_ms_;
    bool enabled_;
    Handler handler_;
    ChangeListener listener_;
};

// The four timers of the main window, in the order in which a driver delivers ticks that fall
// due in the same millisecond: generator, attack, sequencer, decay.
struct TimerSet {
    Timer pass_timer{1, true};    // generator pass
    Timer attack_timer{0, true};  // attack tick; enabled with interval 0 at start, so silent
    Timer step_timer{75, false};  // sequencer tick
    Timer decay_timer{1, false};  // decay tick

    std::array<Timer*, 4> InFiringOrder() {
        return {&pass_timer, &attack_timer, &step_timer, &decay_timer};
    }
};

// Virtual time, for the offline render and the tests: advances one millisecond at a time and fires
// each due timer once, in TimerSet order. A timer is due `interval` ms after it was last fired,
// enabled or re-timed; ticks are never queued, so a timer that a tick re-arms waits a full interval
// again. One thread only (the render's or the test's).
class VirtualTime {
  public:
    explicit VirtualTime(TimerSet& timers);

    std::int64_t now_ms() const { return now_ms_; }
    void Advance(std::int64_t ms);

  private:
    void Rearm(const Timer& timer);

    TimerSet& timers_;
    std::int64_t now_ms_ = 0;
    std::array<std::int64_t, 4> due_ms_{};
};

}  // namespace gridlume
