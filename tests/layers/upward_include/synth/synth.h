// SPDX-License-Identifier: GPL-3.0-or-later
// Including a lower layer is allowed, so this file alone would pass.
#pragma once
#include "sound/voice_state.h"
