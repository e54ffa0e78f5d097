// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor_capture.h"

#include <pthread.h>
#include <pulse/simple.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace gridlume::bench {

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

MonitorCapture::MonitorCapture(const std::string& server, const std::string& source, int rate,
                               int chunk_frames)
    : rate_(rate), chunk_frames_(chunk_frames) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(chunk_frames * 2);
    int error = 0;
    // PipeWire's PulseAudio service rounds a recording's fragments up to its least (256 frames
    // at 48 kHz), unless the client asks for less in its own properties, which libpulse takes
    // from PULSE_PROP_* variables: in chunks that long the fitted line would place every
    // sample up to a fragment later than it played. A PulseAudio server ignores the property;
    // the program under test never sees the variable, as its children are given none.
    const std::string fragment = std::to_string(chunk_frames) + "/" + std::to_string(rate);
    setenv("PULSE_PROP_pulse.min.frag", fragment.c_str(), 1);
    simple_ = pa_simple_new(server.c_str(), "gridlume-bench", PA_STREAM_RECORD, source.c_str(),
                            "monitor", &spec, nullptr, &attributes, &error);
    unsetenv("PULSE_PROP_pulse.min.frag");
    ok_ = simple_ != nullptr;
    if (!ok_) return;
    samples_.reserve(static_cast<std::size_t>(rate) * 700);
    arrivals_.reserve(static_cast<std::size_t>(rate) * 700 / chunk_frames + 16);
    reader_ = std::thread([this] { Read(); });
}

MonitorCapture::~MonitorCapture() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (simple_ != nullptr) pa_simple_free(static_cast<pa_simple*>(simple_));
}

void MonitorCapture::Read() {
    // The arrival times are the measurement, so the reader must not wait behind busy cores.
    sched_param parameters{};
    parameters.sched_priority = 20;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(chunk_frames_));
    while (!stop_) {
        int error = 0;
        if (pa_simple_read(static_cast<pa_simple*>(simple_), chunk.data(), chunk.size() * 2,
                           &error) < 0) {
            break;
        }
        const double now = static_cast<double>(MonotonicNs());
        samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        arrivals_.emplace_back(static_cast<double>(samples_.size()), now);
    }
}

void MonitorCapture::Finish() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    // The first second holds the stream's start-up; the line is fitted to the steady part.
    const std::size_t skip =
        std::min(arrivals_.size() / 4, static_cast<std::size_t>(rate_ / chunk_frames_));
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = skip; i < arrivals_.size(); ++i) {
        const double x = arrivals_[i].first;
        const double y = arrivals_[i].second - arrivals_[skip].second;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n < 2) return;
    slope_ns_ = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - slope_ns_ * sx) / n + arrivals_[skip].second;
    // A chunk's last sample arrives when the chunk does; the line says when it played.
    std::vector<double> residuals;
    for (std::size_t i = skip; i < arrivals_.size(); ++i) {
        residuals.push_back(arrivals_[i].second - (intercept + slope_ns_ * arrivals_[i].first));
    }
    std::sort(residuals.begin(), residuals.end());
    spread_ms_ =
        (residuals[residuals.size() * 95 / 100] - residuals[residuals.size() * 5 / 100]) / 1e6;
    // Sample i (0-based) is the (i+1)th sample counted.
    offset_ns_ = intercept + slope_ns_;
}

std::size_t MonitorCapture::IndexAt(double time_ns) const {
    if (slope_ns_ <= 0) return 0;
    const double index = std::ceil((time_ns - offset_ns_) / slope_ns_);
    return index < 0 ? 0 : static_cast<std::size_t>(index);
}

BusyCores::BusyCores(int count) {
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::atomic<unsigned long> spin{0};
            while (true) spin.fetch_add(1, std::memory_order_relaxed);
        }
        if (pid > 0) pids_.push_back(pid);
    }
}

BusyCores::~BusyCores() {
    for (const int pid : pids_) kill(pid, SIGKILL);
    for (const int pid : pids_) waitpid(pid, nullptr, 0);
}

}  // namespace gridlume::bench
