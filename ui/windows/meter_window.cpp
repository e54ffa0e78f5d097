// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/meter_window.h"

#include <QPainter>
#include <QSlider>
#include <algorithm>
#include <array>
#include <cmath>

#include "ui/widgets/controls.h"
#include "ui/widgets/frame_pacer.h"

namespace gridlume::ui {

namespace {

constexpr int kBarPenWidth = 5;

struct BoxPlace {
    MeterBox box;
    const char* name;
    int x, y, width, height;
};

constexpr BoxPlace kBoxes[] = {
    {MeterBox::Scope1, "WPB1", 360, 360, 2055, 1335},
    {MeterBox::LevelBar1, "o1VU", 360, 1680, 2175, 135},
    {MeterBox::Scope2, "Picture1", 2640, 360, 2055, 1335},
    {MeterBox::LevelBar2, "Picture2", 2520, 1680, 2175, 135},
};

bool IsScope(MeterBox box) {
    return box == MeterBox::Scope1 || box == MeterBox::Scope2;
}

}  // namespace

MeterBoxView::MeterBoxView(const MeterFrame& meters, MeterBox box, QWidget* parent)
    : QWidget(parent), meters_(meters), box_(box) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool MeterBoxView::Look::operator==(const Look& other) const {
    return shown == other.shown &&
           std::equal(points.begin(), points.begin() + shown, other.points.begin()) &&
           bar.drawn == other.bar.drawn && bar.length == other.bar.length &&
           bar.colour == other.bar.colour;
}

void MeterBoxView::LookNow(Look& look) const {
    look.shown = 0;
    look.bar = LevelBar{};
    const BoxScale& scale = kMeterBoxScales[static_cast<int>(box_)];
    if (!IsScope(box_)) {
        look.bar = meters_.bar(box_);
        return;
    }
    // Box units to pixels: a unit's size in layout units over the units in a pixel.
    const double x_pixels = scale.x_unit / kUnitsPerPixel;
    const double y_pixels = scale.y_unit / kUnitsPerPixel;
    const ScopeDot* dots = meters_.dots(box_);
    const int count = meters_.dot_count(box_);
    const int w = width();
    const int h = height();
    for (int i = 0; i < count && look.shown < kTablePoints; ++i) {
        const double x = dots[i].x * x_pixels;
        const double y = dots[i].y * y_pixels;
        // The box clips: the points from index 299 on lie past its right edge. A pixel's whole
        // part lies in the box exactly when the value does, and is then its truncation.
        if (x >= 0 && x < w && y >= 0 && y < h) {
            look.points[look.shown++] = {static_cast<int>(x), static_cast<int>(y)};
        }
    }
}

void MeterBoxView::Refresh() {
    Look now;
    LookNow(now);
    if (requested_once_ && now == requested_) return;
    requested_ = now;
    requested_once_ = true;
    update();
}

void MeterBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Painted from the meters as they stand now, which is what Refresh last saw unless a pass
    // came since; then the next Refresh finds its own look already asked for, or asks again.
    Look look;
    LookNow(look);
    if (IsScope(box_)) {
        painter.setPen(QColor(0, 255, 0));
        // One call for the whole trace: drawn a point at a time, 722 calls a frame add up.
        painter.drawPoints(look.points.data(), look.shown);
        return;
    }
    const LevelBar& bar = look.bar;
    if (!bar.drawn || bar.length <= 0) return;
    const double x_pixels = kMeterBoxScales[static_cast<int>(box_)].x_unit / kUnitsPerPixel;
    // A 5 pixel line centred on the top edge, so the half above the edge is cut off.
    painter.setPen(QPen(ToQColor(bar.colour), kBarPenWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(0, 0), QPointF(bar.length * x_pixels, 0));
}

MeterWindow::MeterWindow(Synth& synth, QWidget* owner)
    : ToolWindow(owner, QStringLiteral("Gridlume Synth V.U."), 5070, 2640, 435, 8745, true),
      synth_(synth) {
    setObjectName(QStringLiteral("Form3"));
    constexpr Rgb kBright{0, 255, 0};
    new LineWidget(this, 360, 360, 4680, 360, 4, kBright);
    new LineWidget(this, 360, 360, 360, 1800, 5, kBright);
    new LineWidget(this, 4680, 360, 4680, 1800, 5, kBright);
    new LineWidget(this, 360, 1800, 4680, 1800, 5, kBright);
    new LineWidget(this, 240, 240, 4800, 240, 3, kFrameCyan);
    new LineWidget(this, 240, 2160, 4800, 2160, 3, kFrameCyan);
    new LineWidget(this, 240, 240, 240, 2160, 3, kFrameCyan);
    new LineWidget(this, 4800, 240, 4800, 2160, 3, kFrameCyan);

    for (const BoxPlace& place : kBoxes) {
        auto* view = new MeterBoxView(synth_.meters(), place.box, this);
        view->setObjectName(QLatin1String(place.name));
        view->setGeometry(UnitsRect(place.x, place.y, place.width, place.height));
        boxes_[static_cast<int>(place.box)] = view;
    }

    auto* transpose = new QSlider(this);
    MakeMinimumAtTop(transpose);
    transpose->setObjectName(QStringLiteral("Slider9"));
    transpose->setRange(1, 24);
    transpose->setSingleStep(1);
    transpose->setPageStep(5);
    transpose->setTickPosition(QSlider::NoTicks);
    transpose->setValue(1);
    transpose->setGeometry(UnitsRect(2400, 360, 255, 1335));
    transpose->setToolTip(tr("Transposition of oscillator 2"));

    MakeCaption(this, QStringLiteral("Osc1"), kCaptionGreen, TahomaFont(8.25),
                UnitsRect(480, 1920, 375, 255));
    MakeCaption(this, QStringLiteral("Osc2"), kCaptionGreen, TahomaFont(8.25),
                UnitsRect(2760, 1920, 375, 255));
    AddCloseButton(UnitsRect(3960, 2280, 855, 255), QStringLiteral("Command1"));

    // The generator redraws the model at every pass, up to two thousand times a second; the
    // screen shows no more than one frame of it.
    refresh_.setInterval(FramePacer::Instance().frame_ms());
    connect(&refresh_, &QTimer::timeout, this, &MeterWindow::Refresh);
}

void MeterWindow::RefreshOnlyWhenTold() {
    told_ = true;
    refresh_.stop();
}

void MeterWindow::Refresh() {
    if (!isVisible()) return;
    const std::uint64_t serial = synth_.meters().serial();
    if (serial == painted_serial_) return;
    painted_serial_ = serial;
    for (MeterBoxView* view : boxes_) view->Refresh();
}

void MeterWindow::showEvent(QShowEvent* event) {
    ToolWindow::showEvent(event);
    if (!told_) refresh_.start();
    Refresh();
}

void MeterWindow::hideEvent(QHideEvent* event) {
    refresh_.stop();
    ToolWindow::hideEvent(event);
}

}  // namespace gridlume::ui
