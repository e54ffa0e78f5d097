// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "synth/synth.h"
#include "ui/widgets/controls.h"
#include "ui/windows/tool_window.h"

namespace gridlume::ui {

// The maker's web address the help window shows; a name under example.org, which belongs to
// nobody.
inline constexpr const char* kWebAddress = "www.gridlume.example.org";

// `Dialog`, "Gridlume Synth Help": the logo and title as on the main window, the web address in
// a double frame, and its own row of step indicators.
class HelpWindow : public ToolWindow {
    Q_OBJECT
  public:
    HelpWindow(Synth& synth, QWidget* owner);
};

}  // namespace gridlume::ui
