// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "sound/rate_conversion.h"

namespace gridlume {

// `gridlume --render IN --seconds N --out OUT`: renders the pattern file offline into a 44100 Hz
// 16-bit mono WAV, with no display and no sound device. Shows progress on stderr when stderr is a
// terminal. A refused input or an output that cannot be written is one line on stderr and leaves
// no output file. An interrupt (SIGINT, SIGTERM, SIGHUP) stops it, leaving no output file either.
// Returns the exit status: 0, 2 for bad input, or 128 + the signal when interrupted.
// Main thread, before any window system exists.
int RunRenderCommand(const std::string& in, double seconds, const std::string& out,
                     RateConversion conversion = RateConversion::BandLimited);

}  // namespace gridlume
