// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/indicator_row.h"

#include <array>

#include "ui/widgets/controls.h"

namespace gridlume::ui {

void BuildIndicatorRow(QWidget* parent, StepDisplay& display, int first_name,
                       const std::function<QRect(int)>& place) {
    std::array<ColourBox*, kSteps> boxes{};
    for (int k = 0; k < kSteps; ++k) {
        boxes[k] = new ColourBox(parent, display.lit(k) ? kRed : kBlack);
        boxes[k]->setObjectName(QStringLiteral("Picture4_%1").arg(k + first_name));
        boxes[k]->setGeometry(place(k));
        // Black boxes on a black window: a faint outline shows where they are.
        boxes[k]->SetOutline(QColor(64, 64, 64));
    }
    // The display lives in the synth, which outlives every window; the boxes may not.
    display.indicator_changed.Connect(WhileAlive(
        parent, [boxes](int step, bool lit) { boxes[step]->SetColour(lit ? kRed : kBlack); }));
}

}  // namespace gridlume::ui
