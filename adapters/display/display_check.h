// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/failure.h"

// The X connection held open, without the whole of xcb.h in every file that checks.
struct xcb_connection_t;

namespace gridlume {

// Looks, before Qt tries and aborts, for a display that a window can be shown on. An X server
// resets itself when its last client leaves (Xvfb and a bare xinit session do, unless told
// otherwise); a check that closed its connection at once would set off that reset just as Qt
// connects, and Qt would then fail about one time in two. So the connection to the X display
// that answered is held until Release(), which comes once Qt has its own. Main thread only.
class DisplayCheck {
  public:
    // Opens a connection to each display it tries. Call before QApplication exists.
    DisplayCheck();
    ~DisplayCheck() { Release(); }
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // Ok when an X11 or Wayland display answers, or when QT_QPA_PLATFORM names a platform that
    // needs neither (offscreen, vnc, eglfs...). Otherwise a failure whose sentence is a phrase
    // such as "DISPLAY is not set and WAYLAND_DISPLAY is not set", to follow "no display could
    // be opened: ".
    const Status& found() const { return found_; }

    // Closes the connection the check still holds, if any.
    void Release();

  private:
    Status found_;
    xcb_connection_t* held_ = nullptr;
};

}  // namespace gridlume
