// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace gridlume::ui {

// Held from just before QApplication is built until start-up is complete, so that a start that
// fails says so in exactly one line. A display that answered the check but whose Qt platform
// plugin still cannot start (a missing plugin, a refused connection) would make Qt print a
// paragraph and abort; under this guard the program says why in one line on stderr and ends
// with status 1 instead. Qt's other start-up messages (an unset XDG_RUNTIME_DIR, a missing
// keyboard extension) are held back meanwhile: passed on once the program has started, and
// dropped if it has not, as the one line then says what matters. Of the platforms Qt tried on
// its way (Wayland before X11 in a Wayland session), only the one that came up is heard of.
// Main thread only; one guard at a time.
class PlatformStartGuard {
  public:
    PlatformStartGuard();
    // Drops what it held unless Started() came first.
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

    // QApplication exists: a fatal message from here on no longer means the window system.
    void PlatformUp();
    // Start-up is complete: Qt's messages go their usual way again, the held ones first.
    void Started();
};

}  // namespace gridlume::ui
