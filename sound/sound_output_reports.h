// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "sound/sound_device.h"

namespace gridlume {

// What the program says about its sound output while it runs, from its 500 ms poll: a loss
// once, its return once, and under --verbose what was obtained once it plays and, at the end,
// the callback's figures. Lines have neither the program's name nor a newline.
// UI thread only.
class SoundOutputReports {
  public:
    SoundOutputReports(SoundDevice& device, bool verbose) : device_(device), verbose_(verbose) {}

    std::vector<std::string> Poll();
    // Under --verbose, the last word on the output before it is released.
    std::vector<std::string> AtExit();

  private:
    SoundDevice& device_;
    bool verbose_;
    bool described_ = false;
};

}  // namespace gridlume
