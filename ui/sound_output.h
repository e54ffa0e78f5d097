// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "adapters/command_line/command_line.h"
#include "sound/sound_device.h"

namespace gridlume {

// The sound output the command line names: SDL2 (the default) or a JACK client. Opening it is
// left to the start-up sequence, so that a missing server fails there like any other output.
// UI thread.
std::unique_ptr<SoundDevice> MakeSoundDevice(const Options& options);

}  // namespace gridlume
