// SPDX-License-Identifier: GPL-3.0-or-later
// The step display while the sequencer plays at 1 ms steps: the widgets hold the newest state at
// once, the screen gets it at most once per frame, and after the frame it shows that state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "tests/support/synth_harness.h"
#include "tests/ui/qt_test_support.h"
#include "ui/widgets/frame_pacer.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {
namespace {

// Counts the paint events each watched widget receives.
class PaintCounter : public QObject {
  public:
    void Watch(QWidget* widget) {
        widget->installEventFilter(this);
        counts_[widget] = 0;
    }
    int most() const {
        int most = 0;
        for (const auto& [widget, count] : counts_) most = std::max(most, count);
        return most;
    }
    int count(QObject* widget) const {
        const auto found = counts_.find(widget);
        return found == counts_.end() ? 0 : found->second;
    }
    int total() const {
        int total = 0;
        for (const auto& [widget, count] : counts_) total += count;
        return total;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts_[watched];
        return false;
    }

  private:
    std::map<QObject*, int> counts_;
};

class FramePacing : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(harness_.StartUp());
        windows_ = std::make_unique<WindowSet>(harness_.synth());
        windows_->main_window().show();
        windows_->oscillator_window().ShowWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows_->main_window()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows_->oscillator_window()));
    }

    ColourBox* MainBox(int step) {
        return windows_->main_window().findChild<ColourBox*>(
            QStringLiteral("Picture4_%1").arg(step + 32));  // the main window names its row from 32
    }
    ColourBox* OscillatorBox(int step) {
        return windows_->oscillator_window().findChild<ColourBox*>(
            QStringLiteral("Picture4_%1").arg(step));
    }
    QWidget* Marker(int step) {
        return windows_->oscillator_window().findChild<QWidget*>(
            QStringLiteral("Line2_%1").arg(step));
    }

    testing::SynthHarness harness_;
    std::unique_ptr<WindowSet> windows_;
};

TEST_F(FramePacing, OneMillisecondStepsReachTheScreenOncePerFrameWithTheNewestState) {
    Synth& synth = harness_.synth();
    const StepDisplay& display = synth.transport().display();
    // Every third step a rest, so that marker lines are both shown and hidden.
    for (int step = 0; step < kSteps; ++step) {
        synth.pattern().SetValue(StepLane::Tone, step, step % 3 == 2 ? kRestTone : 12);
    }
    PaintCounter painted;
    for (int step = 0; step < kSteps; ++step) {
        ASSERT_TRUE(MainBox(step) && OscillatorBox(step) && Marker(step));
        painted.Watch(MainBox(step));
        painted.Watch(OscillatorBox(step));
        painted.Watch(Marker(step));
    }
    QTest::qWait(3 * FramePacer::Instance().frame_ms());  // the first exposure is behind us

    synth.transport().SetSpeed(1);
    synth.transport().Play();
    const int before = painted.most();
    QElapsedTimer elapsed;
    elapsed.start();
    // Long enough for a dozen frames, each box lit and darkened many times in between.
    const int span_ms = 12 * FramePacer::Instance().frame_ms();
    int ticks = 0;
    for (int tick = 0; tick < 640 || elapsed.elapsed() < span_ms; ++tick, ++ticks) {
        harness_.Advance(1);
        // The boxes hold the display's colours at once, for tests and automation to read.
        const int lit = synth.pattern().stepno();
        ASSERT_EQ(MainBox(lit)->colour(), kRed) << "tick " << tick;
        ASSERT_EQ(OscillatorBox(lit)->colour(), kRed) << "tick " << tick;
        QCoreApplication::processEvents();
    }
    const qint64 ms = elapsed.elapsed();
    // Each widget is painted at most once per frame that passed, whatever the machine's speed,
    // plus one for the request served at once after a quiet spell.
    const int frames = static_cast<int>(ms / FramePacer::Instance().frame_ms()) + 1;
    EXPECT_LE(painted.most() - before, frames + 1) << ms << " ms, " << ticks << " ticks";
    EXPECT_GT(painted.total(), 0);

    synth.transport().Stop();
    QTest::qWait(3 * FramePacer::Instance().frame_ms());
    for (int step = 0; step < kSteps; ++step) {
        const Rgb expected = display.lit(step) ? kRed : kBlack;
        EXPECT_EQ(MainBox(step)->colour(), expected) << step;
        EXPECT_EQ(MainBox(step)->grab().toImage().pixelColor(3, 3), ToQColor(expected)) << step;
        EXPECT_EQ(Marker(step)->isVisible(), display.marker_visible(step)) << step;
    }
    EXPECT_TRUE(Marker(0)->isVisible());
    EXPECT_FALSE(Marker(2)->isVisible());
}

// The meters change with every generator pass and the lamp with every start and stop; neither
// reaches the screen more than once a frame, and after the last change both show it.
TEST_F(FramePacing, MetersAndTheLampReachTheScreenAtMostOncePerFrame) {
    Synth& synth = harness_.synth();
    for (int step = 0; step < kSteps; ++step) {
        synth.pattern().SetValue(StepLane::Tone, step, 4 + step % 12);
    }
    MeterWindow& meters = windows_->meter_window();
    meters.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meters));
    PaintCounter painted;
    for (const char* name : {"WPB1", "o1VU", "Picture1", "Picture2"}) {
        QWidget* box = meters.findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(box) << name;
        painted.Watch(box);
    }
    auto* lamp = windows_->main_window().findChild<ColourBox*>(QStringLiteral("Picture3"));
    ASSERT_TRUE(lamp);
    painted.Watch(lamp);
    QTest::qWait(3 * FramePacer::Instance().frame_ms());

    synth.transport().SetSpeed(1);
    const int before = painted.most();
    const std::uint64_t serial_before = synth.meters().serial();
    QElapsedTimer elapsed;
    elapsed.start();
    const int span_ms = 12 * FramePacer::Instance().frame_ms();
    int ticks = 0;
    synth.transport().Play();
    for (int tick = 0; tick < 640 || elapsed.elapsed() < span_ms; ++tick, ++ticks) {
        // The meters change at every pass; the lamp goes off and on again every few steps.
        if (tick % 8 == 0) {
            synth.transport().Stop();
            ASSERT_EQ(lamp->colour(), kBlack) << tick;
            synth.transport().Play();
            ASSERT_EQ(lamp->colour(), kGreen) << tick;
        }
        harness_.Advance(1);
        QCoreApplication::processEvents();
    }
    const qint64 ms = elapsed.elapsed();
    const int frames = static_cast<int>(ms / FramePacer::Instance().frame_ms()) + 1;
    ASSERT_GT(synth.meters().serial() - serial_before, static_cast<std::uint64_t>(ticks) / 2)
        << "the passes redrew the meters";
    EXPECT_LE(painted.most() - before, frames + 1) << ms << " ms, " << ticks << " ticks";
    EXPECT_GT(painted.total(), before);

    QTest::qWait(3 * FramePacer::Instance().frame_ms());
    ASSERT_TRUE(synth.transport().lamp_on());
    EXPECT_EQ(lamp->grab().toImage().pixelColor(lamp->width() / 2, lamp->height() / 2),
              ToQColor(kGreen));
    // The level bar shows the last pass's peak: a sounding note draws a bar from the left edge.
    const LevelBar& bar = synth.meters().bar(MeterBox::LevelBar1);
    ASSERT_TRUE(bar.drawn && bar.length > 0);
    QWidget* o1VU = meters.findChild<QWidget*>(QStringLiteral("o1VU"));
    EXPECT_EQ(o1VU->grab().toImage().pixelColor(1, 1), ToQColor(bar.colour));
    synth.transport().Stop();
}

// The meter window repaints only the boxes whose pixels or bar changed: a new trace leaves the
// level bars unpainted and a new bar leaves the scopes, and a new pass that draws the same dots
// and bars repaints nothing. An owner that refreshes the window itself stops its timer.
TEST_F(FramePacing, TheMetersRepaintOnlyTheBoxesThatChanged) {
    MeterWindow& window = windows_->meter_window();
    window.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.refreshing());
    window.RefreshOnlyWhenTold();
    EXPECT_FALSE(window.refreshing());
    std::map<MeterBox, QWidget*> boxes = {{MeterBox::Scope1, nullptr},
                                          {MeterBox::LevelBar1, nullptr},
                                          {MeterBox::Scope2, nullptr},
                                          {MeterBox::LevelBar2, nullptr}};
    const char* names[] = {"WPB1", "o1VU", "Picture1", "Picture2"};
    int index = 0;
    for (auto& [box, widget] : boxes) {
        widget = window.findChild<QWidget*>(QLatin1String(names[index++]));
        ASSERT_TRUE(widget) << names[index - 1];
    }
    MeterFrame& meters = harness_.synth().meters();
    // Draws a pass: a trace of the given height on both scopes and both bars at `level`.
    auto draw = [&meters](float height, std::int16_t level) {
        for (MeterBox box :
             {MeterBox::Scope1, MeterBox::LevelBar1, MeterBox::Scope2, MeterBox::LevelBar2}) {
            meters.Clear(box);
        }
        for (std::int16_t p = 0; p < kTablePoints; ++p) {
            meters.PlotScopePoint(p, height, MeterBox::Scope1);
            meters.PlotScopePoint(p, -height, MeterBox::Scope2);
        }
        meters.DrawLevelBar(level, MeterBox::LevelBar1);
        meters.DrawLevelBar(level, MeterBox::LevelBar2);
    };
    struct Step {
        const char* what;
        float height;
        std::int16_t level;
        bool scopes_painted, bars_painted;
    };
    const Step steps[] = {
        {"a first pass", 40.0f, 50, true, true},
        {"the same pass again", 40.0f, 50, false, false},
        {"a new trace at the same level", 80.0f, 50, true, false},
        {"a new level under the same trace", 80.0f, 90, false, true},
    };
    for (const Step& step : steps) {
        QTest::qWait(3 * FramePacer::Instance().frame_ms());
        PaintCounter painted;
        std::map<MeterBox, QWidget*> watched = boxes;
        for (auto& [box, widget] : watched) painted.Watch(widget);
        const std::uint64_t serial = meters.serial();
        draw(step.height, step.level);
        ASSERT_NE(meters.serial(), serial);
        window.Refresh();
        QTest::qWait(3 * FramePacer::Instance().frame_ms());
        const auto count = [&painted, &boxes](MeterBox box) {
            return painted.count(boxes.at(box));
        };
        EXPECT_EQ(count(MeterBox::Scope1) > 0, step.scopes_painted) << step.what;
        EXPECT_EQ(count(MeterBox::Scope2) > 0, step.scopes_painted) << step.what;
        EXPECT_EQ(count(MeterBox::LevelBar1) > 0, step.bars_painted) << step.what;
        EXPECT_EQ(count(MeterBox::LevelBar2) > 0, step.bars_painted) << step.what;
    }
}

TEST_F(FramePacing, AChangeAfterAQuietSpellShowsWithoutWaitingForAFrame) {
    auto* lamp = windows_->main_window().findChild<ColourBox*>(QStringLiteral("Picture3"));
    ASSERT_TRUE(lamp);
    PaintCounter painted;
    painted.Watch(lamp);
    QTest::qWait(3 * FramePacer::Instance().frame_ms());
    const int before = painted.total();
    harness_.synth().transport().Play();
    EXPECT_EQ(lamp->colour(), kGreen);
    // One turn of the event loop, without the frame timer: the repaint was asked for at once.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(painted.total(), before + 1);
}

// Applied counts by widget, for the pacer's plain-function callbacks.
std::map<QWidget*, int>& Applied(int which) {
    static std::map<QWidget*, int> applied[2];
    return applied[which];
}

TEST(FramePacer, ServesEachWaitingWidgetOnceWithItsNewestWishAndPassesOverTheDestroyed) {
    EnsureApplication();
    FramePacer& pacer = FramePacer::Instance();
    QTest::qWait(3 * pacer.frame_ms());  // a quiet spell
    Applied(0).clear();
    Applied(1).clear();
    const FramePacer::Apply first = [](QWidget* widget) { ++Applied(0)[widget]; };
    const FramePacer::Apply newest = [](QWidget* widget) { ++Applied(1)[widget]; };
    // More widgets than the address table takes, so that its overflow is searched too.
    std::vector<std::unique_ptr<QWidget>> widgets;
    for (int i = 0; i < 1500; ++i) widgets.push_back(std::make_unique<QWidget>());
    // The first request after the quiet spell is served at once; the rest wait for a frame.
    pacer.Request(widgets[0].get(), first);
    // A widget made where one was destroyed has its address; it waits as itself.
    alignas(QWidget) static unsigned char place[sizeof(QWidget)];
    auto* gone = new (place) QWidget;
    pacer.Request(gone, first);
    gone->~QWidget();
    QWidget* reborn = new (place) QWidget;
    ASSERT_EQ(reborn, gone);
    pacer.Request(reborn, newest);
    for (int round = 0; round < 3; ++round) {
        for (auto& widget : widgets) pacer.Request(widget.get(), round < 2 ? first : newest);
    }
    std::vector<QWidget*> destroyed;
    for (std::size_t i = 1; i < widgets.size(); i += 7) {
        destroyed.push_back(widgets[i].get());
        widgets[i].reset();
    }
    QTest::qWait(3 * pacer.frame_ms());
    EXPECT_EQ(pacer.pending(), 0);

    for (std::size_t i = 1; i < widgets.size(); ++i) {
        QWidget* widget = widgets[i].get();
        if (!widget) continue;
        EXPECT_EQ(Applied(1)[widget], 1) << i;
        EXPECT_EQ(Applied(0).count(widget), 0u) << i;
    }
    EXPECT_GE(Applied(0)[widgets[0].get()] + Applied(1)[widgets[0].get()], 1);
    for (QWidget* lost : destroyed) {
        EXPECT_EQ(Applied(0).count(lost) + Applied(1).count(lost), 0u);
    }
    EXPECT_EQ(Applied(1)[reborn], 1);
    EXPECT_EQ(Applied(0).count(reborn), 0u);
    reborn->~QWidget();
}

}  // namespace
}  // namespace gridlume::ui
