// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QWidget>
#include <functional>

#include "sequencer/step_transport.h"

namespace gridlume::ui {

// One row of 32 step indicator boxes, red or black as the step display says, repainted on its
// notices. Box k is named `Picture4_<k + first_name>` and placed where `place(k)` says.
// UI thread only.
void BuildIndicatorRow(QWidget* parent, StepDisplay& display, int first_name,
                       const std::function<QRect(int)>& place);

}  // namespace gridlume::ui
