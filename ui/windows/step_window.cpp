// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/step_window.h"

#include <QSignalBlocker>

#include "ui/widgets/frame_pacer.h"
#include "ui/widgets/indicator_row.h"
#include "ui/windows/edit_actions.h"

namespace gridlume::ui {

namespace {

// Builds a window with three rows of sliders, one slider for each step of a lane, over a set of
// marker lines and above a row of indicators. The three classes at the end supply only captions,
// sizes and lanes; the base constructor does the building. Values travel both ways: a moved slider
// writes into the pattern, and a change in the pattern sets the slider with its signals blocked,
// so that it does not write back. Marker lines follow the transport's display instead.
constexpr int kIndicatorHeight = 8;
constexpr int kFootRoom = 40;  // indicator row and "Close" below the rows, in pixels

// The look of marker line k, the same in all three windows: the bar and half-bar lines stand out.
struct MarkerLook {
    int width;
    Rgb colour;
};

MarkerLook MarkerLookOf(int step) {
    constexpr Rgb kDark{0, 128, 0};
    constexpr Rgb kLight{0, 192, 0};
    if (step % 16 == 0) return {5, kLight};
    if (step % 8 == 0) return {3, kLight};
    if (step % 4 == 0) return {3, kDark};
    return {1, kDark};
}

class MarkerLine : public QWidget {
  public:
    MarkerLine(QWidget* parent, int centre_x, int top, int bottom, MarkerLook look)
        : QWidget(parent) {
        // The widths are odd, so halving them keeps the line centred: 5 pixels around column 100
        // cover 98 to 102.
        setGeometry(centre_x - look.width / 2, top, look.width, bottom - top);
        // Mouse events pass through to what lies beneath, as if the line were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A plain child widget does not fill itself with its palette's colour unless told to.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, ToQColor(look.colour));
        setPalette(palette);
    }

    // Showing or hiding a line repaints the columns it crosses, so a sequencer stepping every
    // millisecond gets it at the screen's pace; the newest wish wins.
    void Show(bool visible) {
        // The paced callback reads this only when it runs, so a show followed by a hide before
        // then leaves the line hidden.
        wanted_ = visible;
        FramePacer::Instance().Request(this, [](QWidget* widget) {
            auto* line = static_cast<MarkerLine*>(widget);
            line->setVisible(line->wanted_);
        });
    }

  private:
    bool wanted_ = false;
};

}  // namespace

StepWindow::StepWindow(Synth& synth, QWidget* owner, const Layout& layout)
    : ToolWindow(owner, QLatin1String(layout.caption), layout.width_units, layout.height_units,
                 layout.screen_x_units, layout.screen_y_units, true),
      synth_(synth) {
    const int height = Px(layout.height_units);
    const int width = Px(layout.width_units);
    // The height is shared out from the bottom up. At 370 pixels the indicators start at 330 and
    // the rows end at 326; with the rows starting at 32, each gets 294 / 3 = 98. A remainder of
    // one or two pixels stays empty below the last row.
    const int indicator_top = height - kFootRoom;
    const int rows_bottom = indicator_top - 4;
    // The markers come before the rows because later children are stacked above earlier ones,
    // which puts the sliders in front of the lines.
    BuildMarkers(layout, layout.top_px, indicator_top - 1);
    const int row_height = (rows_bottom - layout.top_px) / 3;
    for (int r = 0; r < 3; ++r) {
        lanes_[r] = layout.rows[r].lane;
        BuildRow(r, layout.rows[r], layout.top_px + r * row_height, row_height);
    }
    BuildIndicators(layout, indicator_top);
    AddCloseButton(QRect(width - 8 - Px(855), height - 6 - Px(255), Px(855), Px(255)),
                   QStringLiteral("cmdclose"));

    // Connected after the rows are built, so that each slider the handler looks up exists. A lane
    // that this window does not show matches no row and is ignored.
    synth_.pattern().lane_changed.Connect(
        WhileAlive(this, [this](StepLane lane, int step, std::int16_t value) {
            for (int r = 0; r < 3; ++r) {
                if (lanes_[r] != lane) continue;
                QSlider* slider = sliders_[r][step];
                const QSignalBlocker quiet(slider);
                slider->setValue(value);
            }
        }));
}

void StepWindow::BuildMarkers(const Layout& layout, int top, int bottom) {
    const StepDisplay& display = synth_.transport().display();
    std::array<MarkerLine*, kSteps> lines{};
    for (int k = 0; k < kSteps; ++k) {
        const int centre = kColumnsLeft + kColumnWidth * k + kColumnWidth / 2;
        lines[k] = new MarkerLine(this, centre, top, bottom, MarkerLookOf(k));
        lines[k]->setObjectName(QStringLiteral("Line2_%1").arg(k));
        // The first state is set directly; later changes go through Show and so through the pacer.
        lines[k]->setVisible(display.marker_visible(k));
    }
    synth_.transport().display().marker_changed.Connect(
        WhileAlive(this, [lines](int step, bool visible) { lines[step]->Show(visible); }));
}

void StepWindow::BuildRow(int index, const StepRow& row, int top, int height) {
    const LaneInfo& info = InfoOf(row.lane);
    auto* caption =
        MakeCaption(this, QLatin1String(row.caption), kCaptionGreen, TahomaFont(8.25),
                    QRect(2, top, kColumnsLeft - 4, height), Qt::AlignLeft | Qt::AlignVCenter);
    caption->setObjectName(QStringLiteral("caption_%1").arg(QLatin1String(row.sliders)));
    StepPattern& pattern = synth_.pattern();
    for (int k = 0; k < kSteps; ++k) {
        auto* slider = new QSlider(this);
        MakeMinimumAtTop(slider);
        // The row's name and the step make the object name: step 3 of the row "slider1" is
        // "slider1_3".
        slider->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(row.sliders)).arg(k));
        // The range comes before the value, since a slider clamps its value to the range it has at
        // that moment.
        slider->setRange(info.min, info.max);
        slider->setSingleStep(1);
        // The tone row moves one semitone-sized step at a time even with the page keys.
        slider->setPageStep(row.lane == StepLane::Tone ? 1 : 5);
        // Set before valueChanged is connected, so that building the window writes nothing into
        // the pattern.
        slider->setValue(pattern.Value(row.lane, k));
        slider->setGeometry(kColumnsLeft + kColumnWidth * k, top + 2, kColumnWidth, height - 4);
        // The handler keeps a copy of the lane, because the layout that `row` belongs to is gone
        // once the window is constructed.
        const StepLane lane = row.lane;
        connect(slider, &QSlider::valueChanged, this,
                [&pattern, lane, k](int value) { pattern.SetValue(lane, k, value); });
        MakeDragOneStep(slider, synth_.history());
        sliders_[index][k] = slider;
    }
}

void StepWindow::BuildIndicators(const Layout& layout, int top) {
    BuildIndicatorRow(this, synth_.transport().display(), 0, [top](int k) {
        // Each indicator is inset by 3 pixels on both sides, which leaves a gap of 6 between
        // neighbours.
        return QRect(kColumnsLeft + kColumnWidth * k + 3, top, kColumnWidth - 6, kIndicatorHeight);
    });
}

// The rows start at 32 pixels here, not at 8, to leave room for the step count slider, which takes
// up pixels 6 to 25.
OscillatorStepWindow::OscillatorStepWindow(Synth& synth, QWidget* owner)
    : StepWindow(synth, owner,
                 {"Gridlume Synth Oscilator Control",
                  8415,
                  5655,
                  8475,
                  855,
                  {{{StepLane::Tone, "Tone", "Slidertone"},
                    {StepLane::Osc1, "Osc1", "Slidertl1"},
                    {StepLane::Osc2, "Osc2", "Sliderw21"}}},
                  32}) {
    setObjectName(QStringLiteral("Form2"));
    MakeCaption(this, tr("Steps"), kCaptionGreen, TahomaFont(8.25),
                QRect(2, 6, kColumnsLeft - 4, 20), Qt::AlignLeft | Qt::AlignVCenter);
    auto* count = new QSlider(Qt::Horizontal, this);
    count->setObjectName(QStringLiteral("Slider6"));
    // The least is 1, so this slider cannot set a pattern of no steps.
    count->setRange(1, kSteps);
    count->setSingleStep(1);
    count->setPageStep(5);
    count->setValue(synth_.pattern().step_count());
    count->setGeometry(kColumnsLeft, 6, kColumnWidth * kSteps, 20);
    count->setToolTip(tr("Number of steps the sequencer plays"));
    StepPattern& pattern = synth_.pattern();
    connect(count, &QSlider::valueChanged, this,
            [&pattern](int value) { pattern.SetStepCount(value); });
    MakeDragOneStep(count, synth_.history());
    pattern.step_count_changed.Connect(WhileAlive(count, [count](std::int16_t steps) {
        // Blocked for the same reason as the step sliders: a count that came from the pattern must
        // not be sent back to it.
        const QSignalBlocker quiet(count);
        count->setValue(steps);
    }));
}

// There is nothing above the rows, so 8 pixels at the top are enough.
ModulationStepWindow::ModulationStepWindow(Synth& synth, QWidget* owner)
    : StepWindow(synth, owner,
                 {"Gridlume Synth Oscilator Modulation Control",
                  8415,
                  4680,
                  8475,
                  5190,
                  {{{StepLane::AM1, "AM1", "Slideramsp1"},
                    {StepLane::AM2, "AM2", "Slideramsp21"},
                    {StepLane::FM, "FM", "Sliderfm1"}}},
                  8}) {
    setObjectName(QStringLiteral("Form6"));
}

EnvelopeStepWindow::EnvelopeStepWindow(Synth& synth, QWidget* owner)
    : StepWindow(synth, owner,
                 {"Gridlume Synth Volume Envelope Control",
                  8415,
                  4695,
                  8475,
                  8820,
                  {{{StepLane::Attack, "attack", "Slidera"},
                    {StepLane::Decay, "Decay", "slider1"},
                    {StepLane::VOL, "Vol", "VScroll1"}}},
                  8}) {
    setObjectName(QStringLiteral("Form5"));
}

}  // namespace gridlume::ui
