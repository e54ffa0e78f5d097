// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>
#include <array>

#include "synth/synth.h"
#include "ui/widgets/controls.h"
#include "ui/windows/tool_window.h"

namespace gridlume::ui {

// One row of a step window: a lane, its caption and the name of its slider array.
struct StepRow {
    StepLane lane;
    const char* caption;
    const char* sliders;
};

// A step window: three rows of 32 vertical sliders, minimum at the top, one column per step,
// with the step indicators at the foot of the columns and a marker line through each column.
// The sliders show the pattern and edit it; a write to the pattern moves its slider at once.
class StepWindow : public ToolWindow {
    Q_OBJECT
  public:
    struct Layout {
        const char* caption;
        int width_units;
        int height_units;
        int screen_x_units;
        int screen_y_units;
        std::array<StepRow, 3> rows;
        int top_px;  // where the first row starts
    };

    StepWindow(Synth& synth, QWidget* owner, const Layout& layout);

  protected:
    // Left edge of step column 0 and the width of a column, in pixels.
    static constexpr int kColumnsLeft = 45;
    static constexpr int kColumnWidth = 16;

    Synth& synth_;

  private:
    void BuildMarkers(const Layout& layout, int top, int bottom);
    void BuildRow(int index, const StepRow& row, int top, int height);
    void BuildIndicators(const Layout& layout, int top);

    std::array<std::array<QSlider*, kSteps>, 3> sliders_{};
    std::array<StepLane, 3> lanes_{};
};

// "Gridlume Synth Oscilator Control": the step count, the tone and both wave-shape lanes.
class OscillatorStepWindow : public StepWindow {
    Q_OBJECT
  public:
    OscillatorStepWindow(Synth& synth, QWidget* owner);
};

// "Gridlume Synth Oscilator Modulation Control": AM1, AM2 and FM.
class ModulationStepWindow : public StepWindow {
    Q_OBJECT
  public:
    ModulationStepWindow(Synth& synth, QWidget* owner);
};

// "Gridlume Synth Volume Envelope Control": attack, decay and volume.
class EnvelopeStepWindow : public StepWindow {
    Q_OBJECT
  public:
    EnvelopeStepWindow(Synth& synth, QWidget* owner);
};

}  // namespace gridlume::ui
