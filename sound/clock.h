// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

namespace gridlume {

// Seconds as a 32-bit float. Empty when the clock cannot be read, in which case the generator
// keeps its previous value.
// UI thread only.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::optional<float> ClockSeconds() = 0;
};

// Counts from the program's start rather than from boot, so that a 32-bit float keeps
// sub-millisecond resolution for hours instead of coarsening with the machine's uptime.
class SteadyClock final : public Clock {
public:
    SteadyClock() : start_(std::chrono::steady_clock::now()) {}

    std::optional<float> ClockSeconds() override {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        return static_cast<float>(elapsed.count());
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// A clock the tests set by hand; it can also be made to fail.
class ManualClock final : public Clock {
public:
    void Set(double seconds) { seconds_ = seconds; }
    void Advance(double seconds) { seconds_ += seconds; }
    void SetFailing(bool failing) { failing_ = failing; }

    std::optional<float> ClockSeconds() override {
        if (failing_) return std::nullopt;
        return static_cast<float>(seconds_);
    }

private:
    double seconds_ = 0.0;
    bool failing_ = false;
};

}  // namespace gridlume
