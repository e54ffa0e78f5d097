// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>
#include <QWidget>

#include "editing/edit_history.h"

namespace gridlume::ui {

// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, from any of the program's windows. A change of
// the keyboard focus ends a run of key presses on one slider, so that each run is its own step.
// UI thread only.
void InstallEditActions(QWidget* main_window, EditHistory& history);

// One drag of the slider's handle, press to release, is one step of the history however many
// values it passes. Key presses and clicks beside the handle are single changes and join into
// one step while they keep moving the same slider.
void MakeDragOneStep(QSlider* slider, EditHistory& history);

}  // namespace gridlume::ui
