// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/offline_render.h"

#include <cmath>
#include <vector>

#include "common/timer.h"
#include "files/synth_document.h"
#include "sound/clock.h"
#include "sound/offline_sound_device.h"
#include "synth/synth.h"

namespace gridlume {

namespace {

// Samples are handed on in blocks of this many milliseconds.
constexpr int kBlockMs = 100;

}  // namespace

std::string RenderOffline(const PatternDocument& document, double seconds, const RenderSink& sink,
                          const RenderProgress& progress) {
    OfflineSoundDevice device;
    ManualClock clock;
    Synth synth(device, clock);
    VirtualTime time(synth.timers());
    if (const DeviceStatus status = synth.StartUp(); !status.ok) return status.reason;
    ApplyDocument(document, synth);
    synth.transport().Play();

    const auto total = static_cast<std::int64_t>(std::llround(seconds * kRenderRate));
    std::int64_t rendered = 0;
    std::vector<std::int16_t> block;
    block.reserve(kBlockMs * kRenderRate / 1000 + 64);
    while (rendered < total) {
        block.clear();
        for (int ms = 0; ms < kBlockMs && rendered < total; ++ms) {
            // The same order as live: time moves on, the due timers run, and then the device
            // plays what the buffers held during that millisecond.
            clock.Advance(0.001);
            time.Advance(1);
            const std::int64_t due = std::min(total, time.now_ms() * kRenderRate / 1000);
            const std::vector<std::int16_t> samples =
                device.Render(static_cast<int>(due - rendered), kRenderRate);
            block.insert(block.end(), samples.begin(), samples.end());
            rendered = due;
        }
        if (!sink(block)) return "the output could not be written";
        if (progress) progress(static_cast<double>(rendered) / static_cast<double>(total));
    }
    synth.Shutdown();
    return {};
}

}  // namespace gridlume
