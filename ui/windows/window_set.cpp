// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/window_set.h"

namespace gridlume::ui {

// Creates the windows and wires them together. The main window is declared first in the class and
// so built first, which lets the others take it as their parent. It then receives the tool
// windows, while the guide is reached through the F1 shortcut instead.
WindowSet::WindowSet(Synth& synth)
    : main_window_(std::make_unique<MainWindow>(synth)),
      oscillator_window_(new OscillatorStepWindow(synth, main_window_.get())),
      modulation_window_(new ModulationStepWindow(synth, main_window_.get())),
      envelope_window_(new EnvelopeStepWindow(synth, main_window_.get())),
      meter_window_(new MeterWindow(synth, main_window_.get())),
      keyboard_window_(new KeyboardSettingsWindow(synth, main_window_.get())),
      help_(new HelpWindow(synth, main_window_.get())),
      user_guide_(new UserGuideWindow(main_window_.get())) {
    main_window_->SetToolWindows({oscillator_window_, modulation_window_, envelope_window_,
                                  meter_window_, keyboard_window_, help_});
    InstallGuideShortcut(main_window_.get(), user_guide_);
}

WindowSet::~WindowSet() = default;

// The pointers are borrowed and die with the set, so places must be saved before it is destroyed.
std::vector<QWidget*> WindowSet::PlacedWindows() {
    return {main_window_.get(),
            oscillator_window_,
            modulation_window_,
            envelope_window_,
            meter_window_,
            keyboard_window_,
            help_};
}

}  // namespace gridlume::ui
