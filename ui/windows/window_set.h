// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "synth/synth.h"
#include "ui/windows/help_window.h"
#include "ui/windows/keyboard_settings_window.h"
#include "ui/windows/main_window.h"
#include "ui/windows/meter_window.h"
#include "ui/windows/step_window.h"
#include "ui/windows/user_guide_window.h"

namespace gridlume::ui {

// All seven windows of a started synth, built and bound: the main window, and the six tool
// windows, hidden, owned by it and shown by its buttons; and the user guide, which F1 shows from
// any of them. The synth must outlive the set.
class WindowSet {
  public:
    explicit WindowSet(Synth& synth);
    ~WindowSet();

    MainWindow& main_window() { return *main_window_; }
    OscillatorStepWindow& oscillator_window() { return *oscillator_window_; }
    ModulationStepWindow& modulation_window() { return *modulation_window_; }
    EnvelopeStepWindow& envelope_window() { return *envelope_window_; }
    MeterWindow& meter_window() { return *meter_window_; }
    KeyboardSettingsWindow& keyboard_window() { return *keyboard_window_; }
    HelpWindow& help() { return *help_; }
    UserGuideWindow& user_guide() { return *user_guide_; }
    // The main window and the six tool windows, whose places are kept between runs.
    std::vector<QWidget*> PlacedWindows();

  private:
    std::unique_ptr<MainWindow> main_window_;
    // Children of main_window_, which deletes them.
    OscillatorStepWindow* oscillator_window_;
    ModulationStepWindow* modulation_window_;
    EnvelopeStepWindow* envelope_window_;
    MeterWindow* meter_window_;
    KeyboardSettingsWindow* keyboard_window_;
    HelpWindow* help_;
    UserGuideWindow* user_guide_;
};

}  // namespace gridlume::ui
