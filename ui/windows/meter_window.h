// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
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

    // Asks for a repaint when what the box would paint now differs from what it last asked to
    // paint: the scope's pixels or the bar's length and colour. Most passes of a held note
    // change neither bar, and a repeated tone leaves its scope's pixels where they were.
    void Refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // What the box shows: the scope's pixels, clipped to the box, or the bar.
    struct Look {
        std::array<QPoint, kTablePoints> points{};
        int shown = 0;
        LevelBar bar{};
        bool operator==(const Look& other) const;
    };
    void LookNow(Look& look) const;

    const MeterFrame& meters_;
    MeterBox box_;
    Look requested_{};
    bool requested_once_ = false;
};

// `Form3`, "Gridlume Synth V.U.": both scopes, both level bars and the transposition slider
// `Slider9`. The generator redraws the meter model at every pass; the window paints it at the
// screen's pace, only while shown, and only when a pass has happened since the last paint.
class MeterWindow : public ToolWindow {
    Q_OBJECT
  public:
    MeterWindow(Synth& synth, QWidget* owner);

    // Paints a fresh pass now, if there is one and the window is shown; the refresh timer calls
    // it.
    void Refresh();
    bool refreshing() const { return refresh_.isActive(); }
    // For an owner that brings the meter model up to date at a pace of its own and calls
    // Refresh after each time it did: the window's own timer then never runs.
    void RefreshOnlyWhenTold();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Synth& synth_;
    std::array<MeterBoxView*, kMeterBoxCount> boxes_{};
    QTimer refresh_;
    bool told_ = false;
    std::uint64_t painted_serial_ = 0;
};

}  // namespace gridlume::ui
