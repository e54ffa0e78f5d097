// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/help_window.h"

#include <QLabel>

#include "ui/widgets/artwork.h"
#include "ui/widgets/indicator_row.h"

namespace gridlume::ui {

HelpWindow::HelpWindow(Synth& synth, QWidget* owner)
    : ToolWindow(owner, QStringLiteral("Gridlume Synth Help"), 4530, 2850, 5220, 8190, false) {
    setObjectName(QStringLiteral("Dialog"));
    setToolTip(tr("Press F1 in any window for the user guide"));
    // The outer frame runs from pixel 16 to 288 across and 64 to 162 down, for example 4320 / 15 =
    // 288. The inner green frame lies 8 pixels inside it, but 12 at the bottom, which leaves room
    // for the indicator row.
    new LineWidget(this, 240, 960, 4320, 960, 3, kFrameCyan);
    new LineWidget(this, 240, 2430, 4320, 2430, 3, kFrameCyan);
    new LineWidget(this, 240, 960, 240, 2430, 3, kFrameCyan);
    new LineWidget(this, 4320, 960, 4320, 2430, 3, kFrameCyan);
    new LineWidget(this, 360, 1080, 4200, 1080, 2, kCaptionGreen);
    new LineWidget(this, 360, 2250, 4200, 2250, 2, kCaptionGreen);
    new LineWidget(this, 360, 1080, 360, 2250, 2, kCaptionGreen);
    new LineWidget(this, 4200, 1080, 4200, 2250, 2, kCaptionGreen);

    AddLogoHeader(this);

    auto* address = MakeCaption(this, QLatin1String(kWebAddress), kGreen, TahomaFont(12, true),
                                UnitsRect(600, 1440, 3375, 375), Qt::AlignLeft | Qt::AlignVCenter);
    address->setObjectName(QStringLiteral("webAddress"));

    // Boxes are 9 pixels wide at a pitch of 8, so neighbours share one pixel column: box 0 covers
    // pixels 24 to 32 and box 1 starts at 32.
    BuildIndicatorRow(this, synth.transport().display(), 0,
                      [](int k) { return UnitsRect(360 + 120 * k, 2280, 135, 135); });

    AddCloseButton(UnitsRect(3480, 2520, 855, 255), QStringLiteral("cmdclose"));
}

}  // namespace gridlume::ui
