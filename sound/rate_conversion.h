// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace gridlume {

// How the mixed stream of the tables (at kTableRate) reaches a faster device rate.
enum class RateConversion {
    // Through the reconstruction filter (InterpolationFilter): nothing above half the table rate.
    BandLimited,
    // Each table sample held (exactly four times at 44100 Hz) or interpolated linearly between
    // two (any other rate): the hard-edged sound, images and all.
    Raw,
};

}  // namespace gridlume
