// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/offline_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "files/synth_document.h"
#include "synth/engine.h"

namespace gridlume {

namespace {

// Samples are handed on in blocks of this many milliseconds.
constexpr int kBlockMs = 100;

}  // namespace

Status RenderOffline(const PatternDocument& document, double seconds, const RenderSink& sink,
                     const RenderProgress& progress, RateConversion conversion) {
    Engine engine(kRenderRate);
    engine.device().SetRateConversion(conversion);
    if (Status started = engine.StartUp(); !started.ok()) return started;
    ApplyDocument(document, engine.synth());
    // No frame has been rendered yet, so play falls at time 0 with the document's values already
    // applied.
    engine.synth().transport().Play();

    // For 0.25 seconds the total is 11025 frames, handed on as blocks of 4410, 4410 and 2205.
    const auto total = static_cast<std::int64_t>(std::llround(seconds * kRenderRate));
    const std::int64_t block_frames = kBlockMs * kRenderRate / 1000;
    std::vector<std::int16_t> block;
    // The engine's own frame count drives the loop, so it ends only because rendering advances it.
    // A total of zero or less skips it: the sink is never called, and the division below never
    // meets a zero total.
    while (engine.frame() < total) {
        block.resize(static_cast<std::size_t>(std::min(block_frames, total - engine.frame())));
        engine.Render(block.data(), static_cast<int>(block.size()));
        if (!sink(block)) return Failure{"the output could not be written"};
        // The default argument is an empty std::function, which would throw if called.
        if (progress) progress(static_cast<double>(engine.frame()) / static_cast<double>(total));
    }
    engine.synth().Shutdown();
    return Success();
}

}  // namespace gridlume
