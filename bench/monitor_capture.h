// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace gridlume::bench {

// CLOCK_MONOTONIC in nanoseconds: the clock the key events and the monitor reads share.
std::int64_t MonotonicNs();

// Reads a sink's monitor in small chunks on a thread of its own, noting on CLOCK_MONOTONIC when
// each chunk arrived, so that every recorded sample can be given the time the sink played it.
class MonitorCapture {
  public:
    // `server` is a PulseAudio server address, `source` the monitor's name.
    MonitorCapture(const std::string& server, const std::string& source, int rate,
                   int chunk_frames);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    bool ok() const { return ok_; }
    // Stops reading and fits the line from sample index to play time.
    void Finish();

    const std::vector<std::int16_t>& samples() const { return samples_; }
    // After Finish: the time the sink played sample `index`, on CLOCK_MONOTONIC.
    double PlayTimeNs(double index) const { return offset_ns_ + slope_ns_ * index; }
    // The first sample played at or after `time_ns`.
    std::size_t IndexAt(double time_ns) const;
    // After Finish: how far the chunks' arrival times stray from the line, 5th to 95th
    // percentile, in milliseconds.
    double FitSpreadMs() const { return spread_ms_; }

  private:
    void Read();

    void* simple_ = nullptr;
    int rate_;
    int chunk_frames_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<double, double>> arrivals_;  // (samples so far, arrival ns)
    double offset_ns_ = 0;
    double slope_ns_ = 0;
    double spread_ms_ = 0;
};

// A busy loop per core, each a process of its own, stopped by PID.
class BusyCores {
  public:
    explicit BusyCores(int count);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::vector<int> pids_;
};

}  // namespace gridlume::bench
