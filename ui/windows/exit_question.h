// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace gridlume::ui {

// The exit question, modal over `parent`: "Exit Gridlume Synth?", Yes and No, the stop icon, No
// as the default. True when the answer is Yes. Timers keep running while it waits.
bool AskToExit(QWidget* parent);

enum class ExitAnswer { Save, Exit, Stay };

// The same question when a pattern file open in this run has changed since it was opened or
// saved: it says so and offers Save as well as Yes and No, No still the default.
ExitAnswer AskToExitWithUnsavedChanges(QWidget* parent);

}  // namespace gridlume::ui
