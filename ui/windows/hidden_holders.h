// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <array>

#include "synth/synth.h"

namespace gridlume::ui {

// The main window's controls that the user never sees: the speed slider `sltempo` beyond the
// right edge, the two cut sliders, the wave-shape option groups
// `Optos1` and `Optos2`, the drawing mode `optraw` and `Sliderdraw`. They stay hidden and only
// mirror the core, which holds the state.
// UI thread only.
class HiddenHolders {
  public:
    HiddenHolders(Synth& synth, QWidget* main_window);

  private:
    QFrame* MakeOptionGroup(QWidget* parent, const QString& name, QButtonGroup*& group, int index);
    // Brings the option groups up to the voice's selected shapes.
    void ShowShapes();

    Synth& synth_;
    QSlider* sltempo_ = nullptr;
    QButtonGroup* optos1_ = nullptr;
    QButtonGroup* optos2_ = nullptr;
    QButtonGroup* optraw_ = nullptr;
    QSlider* step_under_pen_ = nullptr;
};

}  // namespace gridlume::ui
