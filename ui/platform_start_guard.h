// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace gridlume::ui {

// Held while QApplication is built. A display that answered the check but whose Qt platform
// plugin still cannot start (a missing plugin, a refused connection) would make Qt print a
// paragraph and abort; under this guard the program says why in one line on stderr and ends
// with status 1 instead. The platform's own warnings are held back meanwhile and passed on
// once the platform has started. Main thread only; one guard at a time.
class PlatformStartGuard {
  public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

}  // namespace gridlume::ui
