// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/jack_clients/jack_clients.h"

#include <mutex>

namespace gridlume {

namespace {

struct Counts {
    std::mutex mutex;
    JackClients::Generation current = 1;
    int open_now = 0;    // clients of the current generation, open or opening
    int long_lived = 0;  // of those, the ones said to be open for good
    int open_lost = 0;   // clients of earlier generations not yet closed
};

Counts& TheCounts() {
    static Counts counts;
    return counts;
}

}  // namespace

std::optional<JackClients::Generation> JackClients::BeginOpen() {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    if (counts.open_lost > 0) return std::nullopt;
    ++counts.open_now;
    return counts.current;
}

void JackClients::Opened(Generation generation) {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    if (generation == counts.current) ++counts.long_lived;
}

void JackClients::Closed(Generation generation, bool opened) {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    if (generation == counts.current) {
        --counts.open_now;
        if (opened) --counts.long_lived;
    } else {
        --counts.open_lost;
    }
}

void JackClients::ServerLost(Generation generation) {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    // Every client open on that server shares its fate; only the first to hear of it counts.
    if (generation != counts.current) return;
    counts.open_lost += counts.open_now;
    counts.open_now = 0;
    counts.long_lived = 0;
    ++counts.current;
}

bool JackClients::Lost(Generation generation) {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    return generation != counts.current;
}

bool JackClients::AnyOpen() {
    Counts& counts = TheCounts();
    const std::lock_guard<std::mutex> lock(counts.mutex);
    return counts.long_lived > 0;
}

}  // namespace gridlume
