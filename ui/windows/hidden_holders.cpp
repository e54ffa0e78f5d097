// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/hidden_holders.h"

#include <QSignalBlocker>

#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

namespace {

// The range is set before the value, because QSlider clamps a value to its current range. The
// explicit hide() keeps the slider hidden when its parent is shown.
QSlider* HiddenSlider(QWidget* parent, const QString& name, int min, int max, int value,
                      const QRect& rect) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->setValue(value);
    slider->setGeometry(rect);
    slider->hide();
    return slider;
}

constexpr Rgb kHolderGrey{128, 128, 128};

}  // namespace

// The widgets belong to the main window or to its children; this object keeps plain pointers to
// some of them. Several listeners capture this object but are guarded by a widget, so it must live
// as long as those widgets do.
HiddenHolders::HiddenHolders(Synth& synth, QWidget* main_window) : synth_(synth) {
    StepTransport& transport = synth_.transport();
    QFont sans(QStringLiteral("MS Sans Serif"));
    sans.setStyleHint(QFont::SansSerif);
    sans.setPointSizeF(9.75);
    MakeCaption(main_window, QStringLiteral("Speed"), kHolderGrey, sans,
                UnitsRect(8520, 840, 720, 255))
        ->hide();
    sltempo_ = HiddenSlider(main_window, QStringLiteral("sltempo"), kMinSpeedMs, kMaxSpeedMs,
                            transport.speed(), UnitsRect(9240, 840, 6855, 255));
    // One half of a two-way link: a slider change sets the transport's speed, and the listener
    // below brings speed changes made elsewhere back to the slider.
    QObject::connect(sltempo_, &QSlider::valueChanged, main_window,
                     [&transport](int value) { transport.SetSpeed(value); });
    transport.speed_changed.Connect(WhileAlive(sltempo_, [this](int ms) {
        // Without the blocker, setValue would emit valueChanged and send the speed straight back
        // to the transport that has just announced it.
        const QSignalBlocker quiet(sltempo_);
        sltempo_->setValue(ms);
    }));

    MakeCaption(main_window, QStringLiteral("Expand"), kHolderGrey, TahomaFont(9.75),
                UnitsRect(10320, 1320, 1200, 255))
        ->hide();
    // The two cut holders stay at 0: a step's note always plays with both cut stages off.
    HiddenSlider(main_window, QStringLiteral("Slidercut1"), 0, 2000, 0,
                 UnitsRect(10320, 1560, 2535, 255));
    HiddenSlider(main_window, QStringLiteral("Slidercut21"), 0, 2000, 0,
                 UnitsRect(10320, 1800, 2535, 255));

    auto* options = new QFrame(main_window);
    options->setObjectName(QStringLiteral("optionFrame"));
    options->setGeometry(UnitsRect(9240, 2160, 4200, 1200));
    // Each call also fills the group pointer passed by reference, which ShowShapes reads later.
    // The rows are 30 pixels high and start 40 apart, leaving a gap of 10.
    MakeOptionGroup(options, QStringLiteral("Optos1"), optos1_, synth_.voice().shape1)->move(0, 0);
    MakeOptionGroup(options, QStringLiteral("Optos2"), optos2_, synth_.voice().shape2)->move(0, 40);
    // Hiding the frame hides both option groups inside it, so their buttons need no hide() of
    // their own.
    options->hide();

    optraw_ = new QButtonGroup(main_window);
    // Any mode other than PlayingStep checks the second button.
    const int mode = synth_.board().mode() == DrawingBoard::Mode::PlayingStep ? 0 : 1;
    for (int i = 0; i < 2; ++i) {
        auto* option = new QRadioButton(QString::number(i + 1), main_window);
        option->setObjectName(QStringLiteral("optraw_%1").arg(i));
        option->setGeometry(UnitsRect(9240 + 600 * i, 3480, 600, 255));
        option->setChecked(i == mode);
        option->hide();
        optraw_->addButton(option, i);
    }
    DrawingBoard& board = synth_.board();
    // idClicked reports clicks and not setChecked, so checking the initial button never sets the
    // board's mode.
    QObject::connect(optraw_, &QButtonGroup::idClicked, main_window, [&board](int id) {
        board.SetMode(id == 0 ? DrawingBoard::Mode::PlayingStep : DrawingBoard::Mode::StepUnderPen);
    });

    step_under_pen_ = HiddenSlider(main_window, QStringLiteral("Sliderdraw"), 0, kSteps - 1,
                                   board.step_under_pen(), UnitsRect(9240, 3840, 2535, 255));
    // This link runs one way: the slider follows the board's step, and nothing here carries a
    // slider change back to the board.
    board.step_under_pen_changed.Connect(WhileAlive(step_under_pen_, [this](std::int16_t step) {
        const QSignalBlocker quiet(step_under_pen_);
        step_under_pen_->setValue(step);
    }));
    // The shape buttons are refreshed when a note is triggered. The guard is the options frame
    // because it owns both groups, so ShowShapes is not called once they are gone.
    synth_.envelope().note_triggered.Connect(WhileAlive(options, [this] { ShowShapes(); }));
}

// Button ids are the shape indices counted from 0, while captions count from 1: index 2 checks the
// button captioned 3, named Optos1_2 in the first group.
QFrame* HiddenHolders::MakeOptionGroup(QWidget* parent, const QString& name, QButtonGroup*& group,
                                       int index) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->resize(260, 30);
    group = new QButtonGroup(frame);
    group->setExclusive(true);
    for (int i = 0; i < kShapeCount; ++i) {
        auto* option = new QRadioButton(QString::number(i + 1), frame);
        option->setObjectName(QStringLiteral("%1_%2").arg(name).arg(i));
        option->setGeometry(i * 32, 0, 32, 24);
        option->setChecked(i == index);
        group->addButton(option, i);
    }
    return frame;
}

// button() returns null for an id the group lacks, in which case the previous choice stays
// checked. Checking one button unchecks the others, since the groups are exclusive.
void HiddenHolders::ShowShapes() {
    if (QAbstractButton* shape1 = optos1_->button(synth_.voice().shape1)) shape1->setChecked(true);
    if (QAbstractButton* shape2 = optos2_->button(synth_.voice().shape2)) shape2->setChecked(true);
}

}  // namespace gridlume::ui
