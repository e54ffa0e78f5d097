// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QSlider>
#include <array>

#include "synth/synth.h"
#include "ui/windows/tool_window.h"

namespace gridlume::ui {

// `frmkeys`, "Gridlume Synth Keyboard Control": one slider per sound setting of keyboard notes,
// bound both ways to the core's keyboard settings, and the value label `lblvalue` that the two
// wave-shape sliders show while the pointer works them.
class KeyboardSettingsWindow : public ToolWindow {
    Q_OBJECT
  public:
    KeyboardSettingsWindow(Synth& synth, QWidget* owner);

  private:
    KeyboardSettings& settings_;
    std::array<QSlider*, kKeySettingCount> sliders_{};
    QLabel* lblvalue_ = nullptr;
};

}  // namespace gridlume::ui
