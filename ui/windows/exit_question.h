// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace gridlume::ui {

// The exit question, modal over `parent`: "Exit Gridlume Synth?", Yes and No, the stop icon, No
// as the default. True when the answer is Yes. Timers keep running while it waits.
bool AskToExit(QWidget* parent);

enum class ExitAnswer { Save, Exit, Stay };

// The question when the pattern has changed since it was opened or saved, or since start-up when
// it never was: Save, Don't Save and Cancel, Save the default and Escape for Cancel.
ExitAnswer AskToExitWithUnsavedChanges(QWidget* parent);

}  // namespace gridlume::ui
