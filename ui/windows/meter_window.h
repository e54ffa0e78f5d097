// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "synth/synth.h"
#include "ui/windows/tool_window.h"

namespace gridlume::ui {

// One box of the meter window, painted from what the last generator pass drew into the core's
// meter model: the dots of a scope, or the level bar, in the box's own scale.
class MeterBoxView : public QWidget {
    Q_OBJECT
  public:
    MeterBoxView(const MeterFrame& meters, MeterBox box, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const MeterFrame& meters_;
    MeterBox box_;
};

// `Form3`, "Gridlume Synth V.U.": both scopes, both level bars and the transposition slider
// `Slider9`. The generator redraws the meter model at every pass; the window paints it at the
// screen's pace, only while shown, and only when a pass has happened since the last paint.
class MeterWindow : public ToolWindow {
    Q_OBJECT
  public:
    MeterWindow(Synth& synth, QWidget* owner);

    // Paints a fresh pass now, if there is one; the refresh timer calls it.
    void Refresh();
    bool refreshing() const { return refresh_.isActive(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Synth& synth_;
    std::array<MeterBoxView*, kMeterBoxCount> boxes_{};
    QTimer refresh_;
    std::uint64_t painted_serial_ = 0;
};

}  // namespace gridlume::ui
