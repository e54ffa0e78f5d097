// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/failure.h"
#include "files/pattern_document.h"
#include "sound/rate_conversion.h"

namespace gridlume {

inline constexpr int kRenderRate = 44100;

// Takes each block of rendered samples in order; false stops the render (a failed write).
using RenderSink = std::function<bool(std::span<const std::int16_t>)>;
// Told how far the render has come, 0..1, a few times a second of output.
using RenderProgress = std::function<void(double)>;

// Plays a document offline: the whole synth on the offline device in virtual time, "play"
// pressed at time 0, exactly as the sequencer plays it live, and the mixed output handed to
// `sink` as mono 16-bit samples at kRenderRate, round(seconds * kRenderRate) of them in all,
// converted from the tables' rate as `conversion` says.
// The same document always gives the same samples. A failure gives the cause.
// Any one thread.
Status RenderOffline(const PatternDocument& document, double seconds, const RenderSink& sink,
                     const RenderProgress& progress = {},
                     RateConversion conversion = RateConversion::BandLimited);

}  // namespace gridlume
