// SPDX-License-Identifier: GPL-3.0-or-later
// A bottom-layer header reaching up to the composition root: the check must refuse it.
#pragma once
#include "common/rounding.h"
#include "synth/synth.h"
