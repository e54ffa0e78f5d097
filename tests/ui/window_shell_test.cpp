// SPDX-License-Identifier: GPL-3.0-or-later
// The window shell driven through real widget events: clicks, drags and key presses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "editing/drawing_board.h"
#include "keyboard/keyboard_input.h"
#include "tests/support/synth_harness.h"
#include "tests/ui/qt_test_support.h"
#include "ui/widgets/drawing_board_view.h"
#include "ui/widgets/layout.h"
#include "ui/windows/program_settings.h"
#include "ui/windows/window_places.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {
namespace {

// Each test gets its own harness and a WindowSet built on the harness's synth, looks widgets up by
// object name, acts on them with QTest events or setters, and then compares the widgets with the
// state the synth holds. The synth's timed behaviour is moved on by harness_.Advance, while
// activation and message boxes run on Qt's own event loop. SetUp leaves the main window shown and
// active, which key events and shortcuts depend on. A name that Find can't resolve is a recorded
// failure and a null pointer, so lookups are followed by ASSERT_TRUE or an if before most uses.
template <typename T>
T* Find(QWidget* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    // EXPECT and not ASSERT: gtest's fatal checks return void, so they can't stand in a function
    // that returns a pointer.
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Renders the widget afresh into an image, so the result doesn't depend on what covers it on the
// screen. `at` counts image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor PixelOf(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

// The windows work on the harness's synth, so they are built after it has started and destroyed
// before it; the declaration order of the two members keeps the same rule.
class WindowShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because Qt can't construct a widget without an application object.
        EnsureApplication();
        ASSERT_TRUE(harness_.StartUp());
        windows_ = std::make_unique<WindowSet>(harness_.synth());
        // Counts the requests to end the program, so a test can go through the whole exit path and
        // carry on checking afterwards.
        main_window().SetEndProgram([this] { ++ends_; });
        main_window().show();
        main_window().activateWindow();
        // A fatal failure in SetUp makes gtest skip the test body, so no test sends keys to an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main_window()));
    }

    // gtest runs this after a failed SetUp too, when windows_ may still be null; reset() accepts
    // that.
    void TearDown() override { windows_.reset(); }

    MainWindow& main_window() { return windows_->main_window(); }
    Synth& synth() { return harness_.synth(); }
    // Presses the middle of the button, as no position is given. An unknown name is reported by
    // Find and clicks nothing.
    void Click(const QString& name) {
        if (auto* button = Find<QPushButton>(&main_window(), name))
            QTest::mouseClick(button, Qt::LeftButton);
    }
    // The user guide is not in this list, so loops over it say nothing about that window.
    std::vector<ToolWindow*> Tools() {
        return {&windows_->oscillator_window(), &windows_->modulation_window(),
                &windows_->envelope_window(),   &windows_->meter_window(),
                &windows_->keyboard_window(),   &windows_->help()};
    }

    testing::SynthHarness harness_;
    std::unique_ptr<WindowSet> windows_;
    int ends_ = 0;
};

// Nine buttons lead to six windows: the oscillator, modulation and envelope windows have two
// buttons each, and both must reach the same object.
TEST_F(WindowShellTest, EachShowButtonShowsItsOwnSingleWindow) {
    const std::vector<std::pair<QString, ToolWindow*>> shows = {
        {"Command20", &windows_->oscillator_window()},
        {"Command16", &windows_->oscillator_window()},
        {"Command18", &windows_->modulation_window()},
        {"Command17", &windows_->modulation_window()},
        {"Command19", &windows_->envelope_window()},
        {"Command3", &windows_->envelope_window()},
        {"Command21", &windows_->keyboard_window()},
        {"Command2", &windows_->meter_window()},
        {"Command22", &windows_->help()},
    };
    for (const auto& [button, window] : shows) {
        // Holds for each round only because the round before hides its window at the end.
        for (ToolWindow* tool : Tools()) ASSERT_FALSE(tool->isVisible());
        Click(button);
        Click(button);  // a second click shows nothing new
        for (ToolWindow* tool : Tools()) {
            EXPECT_EQ(tool->isVisible(), tool == window) << button.toStdString();
        }
        // topLevelWidgets() lists hidden windows as well, so a second instance counts even if it
        // was never shown. The count of 1 also relies on a single WindowSet being alive.
        int same_kind = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->metaObject() == window->metaObject()) ++same_kind;
        }
        EXPECT_EQ(same_kind, 1) << button.toStdString();
        EXPECT_TRUE(window->windowFlags() & Qt::Tool);
        EXPECT_FALSE(window->windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(window->isModal(), false);
        window->hide();
    }
    // The meter window paints only while it is shown.
    EXPECT_FALSE(windows_->meter_window().refreshing());
    Click("Command2");
    EXPECT_TRUE(windows_->meter_window().refreshing());
}

// Values are changed first, then each tool window is closed by its button and by close(). Showing
// one again must find the same object with the same values, and these must still agree with the
// synth.
TEST_F(WindowShellTest, CloseAndTheCloseBoxHideAndEveryValueSurvives) {
    OscillatorStepWindow& oscillator_window = windows_->oscillator_window();
    Click("Command20");
    auto* tone = Find<QSlider>(&oscillator_window, "Slidertone_3");
    auto* shape = Find<QSlider>(&oscillator_window, "Slidertl1_3");
    ASSERT_TRUE(tone && shape);
    const int tone_before = tone->value();
    // Minimum at the top: the up keys move the thumb up, towards smaller values; the tone row's
    // page step is a single step.
    QTest::keyClick(tone, Qt::Key_Up);
    QTest::keyClick(tone, Qt::Key_PageUp);
    // One step for each of the two keys: a tone of 20 would go to 19 and then 18. The start must
    // lie at least 2 above the slider's minimum, as QSlider clamps there.
    EXPECT_EQ(tone->value(), tone_before - 2);
    const int shape_before = shape->value();
    QTest::keyClick(shape, Qt::Key_PageDown);
    // This row pages by 5 and stops at the lane's maximum: starting 3 below it, the thumb ends on
    // the maximum and not 2 beyond.
    EXPECT_EQ(shape->value(), std::min<int>(shape_before + 5, InfoOf(StepLane::Osc1).max));
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 3), tone->value());
    EXPECT_EQ(synth().pattern().Value(StepLane::Osc1, 3), shape->value());

    auto* attack = Find<QSlider>(&windows_->keyboard_window(), "Slidera");
    ASSERT_TRUE(attack);
    // valueChanged is emitted inside setValue, so the setting can be read on the next line without
    // waiting for the event loop.
    attack->setValue(attack->minimum() + 2);
    EXPECT_EQ(synth().keyboard_settings().Value(KeySetting::Attack), attack->value());

    for (ToolWindow* tool : Tools()) {
        // A QPointer turns null by itself when its object is destroyed, so it can be tested after
        // close() without touching a dead window.
        QPointer<ToolWindow> alive(tool);
        tool->ShowWindow();
        // The meter window's close button goes by another object name than those of the other tool
        // windows.
        const QString close = tool == &windows_->meter_window() ? "Command1" : "cmdclose";
        if (auto* button = Find<QPushButton>(tool, close))
            QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(tool->isVisible());
        tool->ShowWindow();
        tool->close();  // the title bar's close box
        ASSERT_TRUE(alive);
        EXPECT_FALSE(tool->isVisible());
    }
    // The other of the two buttons that show the oscillator window; its sliders must read as they
    // did before the closing.
    Click("Command16");
    EXPECT_EQ(tone->value(), tone_before - 2);
    EXPECT_EQ(shape->value(), synth().pattern().Value(StepLane::Osc1, 3));
    EXPECT_EQ(attack->value(), synth().keyboard_settings().Value(KeySetting::Attack));
}

TEST_F(WindowShellTest, ADragOnTheBoardMovesTheSliderOfThePenLane) {
    auto* swatch = Find<QLabel>(&main_window(), "lblcolor_1");
    auto* board = Find<DrawingBoardView>(&main_window(), "Picdraw");
    ASSERT_TRUE(swatch && board);
    // Picking the swatch sets the pen's colour, and the colour decides which lane a stroke writes.
    // The two checks below pin that down before the expected value is worked out from Osc1's
    // divisor.
    QTest::mouseClick(swatch, Qt::LeftButton);
    ASSERT_EQ(synth().board().pen_colour(), synth().board().swatch_colour(1));
    ASSERT_EQ(synth().board().PenLane(), StepLane::Osc1);

    // Step k is centred on k * 240 units, 16 pixels a step.
    const int step = 5;
    const QPoint start(step * 16, 150);
    const QPoint end(step * 16, 200);
    // 240 units over 16 pixels make 15 units a pixel, so y = 200 is 3000 units, which the integer
    // division by the lane's divisor turns into the slider value.
    const int expected = (end.y() * kUnitsPerPixel) / LaneDivisor(StepLane::Osc1);
    const int tone_before = synth().pattern().Value(StepLane::Tone, step);
    QTest::mousePress(board, Qt::LeftButton, {}, start);
    QTest::mouseMove(board, end);
    auto* slider =
        Find<QSlider>(&windows_->oscillator_window(), QStringLiteral("Slidertl1_%1").arg(step));
    ASSERT_TRUE(slider);
    EXPECT_EQ(synth().pattern().Value(StepLane::Osc1, step), expected);
    EXPECT_EQ(slider->value(), expected);
    // The stroke crosses the same step in every lane's range, yet only the pen's lane may change.
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, step), tone_before);
    // y = 175 is halfway between the press at 150 and the move to 200, so it has the pen's colour
    // only if the line between the two points was drawn.
    EXPECT_EQ(board->trace().pixelColor(step * 16, 175),
              ToQColor(synth().board().swatch_colour(1)));

    // Held, the pen follows the pointer past the board's right edge onto the last step; the
    // release out there lifts it.
    const QPoint outside(board->width() + 60, 200);
    QTest::mouseMove(board, outside);
    // Step 31 gets the same value as step 5 because the pointer is still at y = 200; only x was
    // held to the board.
    EXPECT_EQ(Find<QSlider>(&windows_->oscillator_window(), "Slidertl1_31")->value(), expected);
    QTest::mouseRelease(board, Qt::LeftButton, {}, outside);
    EXPECT_FALSE(synth().board().pendown());
}

// Undo and redo from the windows the edits were made in and from the others, as real keys.
TEST_F(WindowShellTest, CtrlZUndoesAStrokeAndASliderDragFromAnyWindowAndBothRedoKeysRedo) {
    auto* board = Find<DrawingBoardView>(&main_window(), "Picdraw");
    auto* tone = Find<QSlider>(&windows_->oscillator_window(), "Slidertone_5");
    auto* attack = Find<QSlider>(&windows_->envelope_window(), "Slidera_2");
    ASSERT_TRUE(board && tone && attack);
    // QImage copies on write, so this keeps the picture as it was while the board goes on
    // painting.
    const QImage blank = board->trace();
    const int tone_before = tone->value();
    const int attack_before = attack->value();

    // No swatch is clicked, so the pen is still on the tone lane. The x values run from 80 to 84,
    // within half a step (8 pixels) of step 5's centre, so the whole stroke edits that one step.
    QTest::mousePress(board, Qt::LeftButton, {}, QPoint(5 * 16, 100));
    QTest::mouseMove(board, QPoint(5 * 16 + 2, 120));
    QTest::mouseMove(board, QPoint(5 * 16 + 4, 140));
    QTest::mouseRelease(board, Qt::LeftButton, {}, QPoint(5 * 16 + 4, 140));
    const int tone_drawn = tone->value();
    ASSERT_NE(tone_drawn, tone_before);
    const QImage drawn = board->trace();
    ASSERT_NE(drawn, blank);

    // One drag of a handle through three values is one step.
    attack->setSliderDown(true);
    attack->setValue(20);
    attack->setValue(15);
    attack->setValue(5);
    attack->setSliderDown(false);
    ASSERT_EQ(synth().pattern().Value(StepLane::Attack, 2), 5);

    // The window must be active before the target is chosen, since focusWidget() belongs to the
    // active window. A failed ASSERT in here leaves only the lambda, not the test.
    const auto press = [](QWidget* window, QKeyCombination keys) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    };
    // The slider drag was the last edit, so it is undone first, here from a window in which
    // neither edit was made. The stroke stays until the second undo, which must bring back both
    // the value and the picture.
    press(&windows_->keyboard_window(), Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(attack->value(), attack_before);
    EXPECT_EQ(tone->value(), tone_drawn);
    press(&main_window(), Qt::CTRL | Qt::Key_Z);
    EXPECT_EQ(tone->value(), tone_before);
    EXPECT_EQ(board->trace(), blank);

    // Redo runs in the order the edits were made: first the stroke, then the attack drag, after
    // which nothing is left to redo.
    press(&windows_->oscillator_window(), Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    EXPECT_EQ(tone->value(), tone_drawn);
    EXPECT_EQ(board->trace(), drawn);
    press(&main_window(), Qt::CTRL | Qt::Key_Y);
    EXPECT_EQ(attack->value(), 5);
    EXPECT_FALSE(synth().history().can_redo());
}

TEST_F(WindowShellTest, KeysOnTheKeyboardBoxPlayNotesAndLightIt) {
    auto* keys = Find<QWidget>(&main_window(), "Pickeys");
    ASSERT_TRUE(keys);
    QTest::mouseClick(keys, Qt::LeftButton);
    ASSERT_TRUE(keys->hasFocus());
    // Three pixels from the right edge at half height: the box's background, which shows its lit
    // or dark colour.
    const QPoint beside_piano(keys->width() - 3, keys->height() / 2);
    EXPECT_EQ(PixelOf(keys, beside_piano), QColor(Qt::black));

    // QTest's key events carry no scan code, so here the key itself decides the note.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Z);
    EXPECT_EQ(synth().voice().tone, *ToneForKey('Z'));
    EXPECT_TRUE(synth().timers().attack_timer.running());
    EXPECT_EQ(PixelOf(keys, beside_piano), QColor(0, 255, 0));
    // The hidden wave-shape options follow the note.
    auto* shape =
        Find<QRadioButton>(&main_window(), QStringLiteral("Optos1_%1").arg(synth().voice().shape1));
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->isChecked());

    // A held key repeats: its presses trigger again, its releases are no releases.
    QKeyEvent repeat_press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x", true);
    QApplication::sendEvent(keys, &repeat_press);
    EXPECT_EQ(synth().voice().tone, *ToneForKey('X'));
    QKeyEvent repeat_release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x", true);
    QApplication::sendEvent(keys, &repeat_release);
    EXPECT_TRUE(synth().keyboard().box_green());

    // Not an auto-repeat, so this release does count and darkens the box.
    QTest::keyRelease(keys, Qt::Key_X);
    EXPECT_FALSE(synth().keyboard().box_green());
    EXPECT_EQ(PixelOf(keys, beside_piano), QColor(Qt::black));

    // Where the platform reports the key's place, the place decides: AZERTY's W sits where US
    // has Z, its Z where US has W.
    QKeyEvent azerty_w(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 52, 0, 0, "w");
    QApplication::sendEvent(keys, &azerty_w);
    EXPECT_EQ(synth().voice().tone, 1);
    // Cleared so that an ignored key can be told from a played one: the tone stays 0 only if the
    // next event triggers nothing.
    synth().voice().tone = 0;
    QKeyEvent azerty_z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 25, 0, 0, "z");
    QApplication::sendEvent(keys, &azerty_z);
    EXPECT_EQ(synth().voice().tone, 0);
    EXPECT_TRUE(keys->toolTip().contains("bottom two letter rows"))
        << keys->toolTip().toStdString();
}

TEST_F(WindowShellTest, EscapeInEveryWindowEndsAHeldNote) {
    synth().keyboard_settings().SetValue(KeySetting::Decay, 0);  // a note holds after its attack
    std::vector<QWidget*> windows = {&main_window()};
    for (ToolWindow* tool : Tools()) windows.push_back(tool);
    for (QWidget* window : windows) {
        const std::string name = window->windowTitle().toStdString();
        // Started in the core and not by a key press, so the same held note can be set up
        // whichever window has the focus.
        synth().keyboard().PlayTone(12);
        // Gives the attack time to lift the level above 0; without that, the check after Escape
        // would pass on a note that never sounded.
        harness_.Advance(50);
        ASSERT_GT(synth().voice().level, 0) << name;
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << name;
        // The key goes where a real one would: to the widget that has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(synth().voice().level, 0) << name;
        EXPECT_FALSE(synth().keyboard().box_green()) << name;
        // The level must stay at 0 as time goes on, so no timer left running may raise the note
        // again.
        harness_.Advance(50);
        EXPECT_EQ(synth().voice().level, 0) << name;
        if (window != &main_window()) window->hide();
    }
}

// Window places survive a restart: saved from one set of windows, they come back to the next;
// a place off a screen that has shrunk comes back onto it, and forgetting them gives the fixed
// places again.
TEST_F(WindowShellTest, WindowPlacesComeBackAfterARestartOnTheScreen) {
    // Drops places that an earlier test in the same process may have saved. EnsureApplication has
    // sent the settings to this process's own folders.
    ProgramSettings()->clear();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    ToolWindow& meter = windows_->meter_window();
    // Read before the first move; the last part of the test expects this place back.
    const QPoint fixed = meter.pos();
    main_window().move(room.topLeft() + QPoint(30, 40));
    meter.move(room.topLeft() + QPoint(50, 60));
    meter.resize(meter.width() + 20, meter.height() + 10);
    const QSize meter_size = meter.size();
    // Read back after the move and not taken from the numbers asked for, so an adjustment by the
    // platform doesn't matter.
    const QPoint main_place = main_window().pos();
    const QPoint meter_place = meter.pos();
    SaveWindowPlaces(windows_->PlacedWindows());

    // Built beside the first set on the same synth, so the places can reach it only through the
    // settings.
    WindowSet restarted(synth());
    RestoreWindowPlaces(restarted.PlacedWindows());
    EXPECT_EQ(restarted.main_window().pos(), main_place);
    EXPECT_EQ(restarted.meter_window().pos(), meter_place);
    EXPECT_EQ(restarted.meter_window().size(), meter_size);
    EXPECT_EQ(restarted.main_window().size(), main_window().size()) << "the main window is fixed";

    // Kept on a larger screen than this one.
    auto settings = ProgramSettings();
    // Form3 is the key under which the meter window's place is kept. The position lies past the
    // bottom right corner and the size is twice the screen's, so moving the window alone can't
    // make it fit.
    settings->setValue("windows/Form3/position", room.bottomRight() + QPoint(900, 700));
    settings->setValue("windows/Form3/size", room.size() * 2);
    // Lets go of the settings object so its values are written out before the next set of windows
    // reads them.
    settings.reset();
    WindowSet smaller(synth());
    RestoreWindowPlaces(smaller.PlacedWindows());
    // frameGeometry() includes the title bar and borders, so these must be on the screen as well.
    const QRect placed = smaller.meter_window().frameGeometry();
    EXPECT_TRUE(room.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();

    ForgetWindowPlaces();
    WindowSet reset(synth());
    RestoreWindowPlaces(reset.PlacedWindows());
    EXPECT_EQ(reset.meter_window().pos(), fixed);
    ProgramSettings()->clear();
}

TEST_F(WindowShellTest, StoreAndLoadThroughTheirButtons) {
    auto* load = Find<QPushButton>(&main_window(), "Command9");
    auto* box = Find<ColourBox>(&main_window(), "Picpre_2");
    auto* tone = Find<QSlider>(&windows_->oscillator_window(), "Slidertone_0");
    ASSERT_TRUE(load && box && tone);
    // The main window is shown, so a false isVisible() comes from the button itself: there is
    // nothing to load before the first store.
    EXPECT_FALSE(load->isVisible());
    const int stored = tone->value();

    Click("Command8");
    EXPECT_TRUE(load->isVisible());
    EXPECT_EQ(box->colour(), kRed);
    // The stored tone must be at least 7 above the slider's minimum, or clamping would fail the
    // check below. A stored 20 becomes 13 in slider and pattern, and loading must return both to
    // 20.
    tone->setValue(stored - 7);
    ASSERT_EQ(synth().pattern().Value(StepLane::Tone, 0), stored - 7);

    Click("Command9");
    EXPECT_EQ(tone->value(), stored);
    EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 0), stored);
}

TEST_F(WindowShellTest, TheExitQuestionAsksAndNoLeavesPlaybackRunning) {
    Click("cmdplay");
    ASSERT_TRUE(synth().transport().lamp_on());
    bool asked = false;
    // Queued before the click, because the question runs its own event loop and Click returns only
    // once the box is answered. The helper looks every 10 ms, 51 times at most, so the box has
    // about half a second to appear.
    AnswerNextModal([&asked](QMessageBox* box) {
        asked = true;
        EXPECT_EQ(box->text(), "Exit Gridlume Synth?");
        EXPECT_EQ(box->windowTitle(), "Exit Gridlume");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // With No as the default, Enter pressed by habit doesn't end the program.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    Click("cmdexit");
    ASSERT_TRUE(asked);
    EXPECT_EQ(ends_, 0);
    EXPECT_TRUE(harness_.device().device_open());
    const int before = synth().pattern().stepno();
    // One millisecond more than a step lasts, so the clock must have moved on if the No left
    // playback alone.
    harness_.Advance(synth().transport().speed() + 1);
    EXPECT_NE(synth().pattern().stepno(), before);
    EXPECT_TRUE(synth().transport().lamp_on());

    // Alt+X reaches the same question; Yes releases the device and ends the program.
    main_window().activateWindow();  // the offscreen platform does not hand activation back itself
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main_window()));
    // Cleared before the second question, or the wait below would end at once on the first answer.
    asked = false;
    AnswerNextModal([&asked](QMessageBox* box) {
        asked = true;
        box->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(&main_window(), Qt::Key_X, Qt::AltModifier);
    // An accelerator presses its button visibly, so the click comes a moment later.
    for (int waited = 0; !asked && waited < 2000; waited += 20) QTest::qWait(20);
    ASSERT_TRUE(asked);
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(harness_.device().device_open());
}

TEST_F(WindowShellTest, ClosedByThePlatformTheProgramStillShutsDown) {
    // The main window offers no way to close it but Exit: no close, minimise or maximise box.
    const Qt::WindowFlags flags = main_window().windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(main_window().windowTitle(), "Quorvel Gridlume Synth");
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(main_window().minimumSize(), main_window().maximumSize());

    // No answer is queued here: a question on this path would wait in its modal loop and the test
    // would not finish.
    main_window().close();
    EXPECT_EQ(ends_, 1);
    EXPECT_FALSE(harness_.device().device_open());
}

TEST_F(WindowShellTest, HiddenHoldersStayHiddenAndTheSpeedControlDrivesTheClock) {
    // A child of a hidden window is never visible. With all tool windows shown, an invisible
    // holder in the keyboard window is hidden in its own right.
    for (ToolWindow* tool : Tools()) tool->ShowWindow();
    Click("cmdplay");
    auto* speed = Find<QSlider>(&main_window(), "speedControl");
    ASSERT_TRUE(speed && speed->isVisible());
    // The slider needs 150 of room above its start value, as a clamped setValue would leave `ms`
    // unmatched.
    const int ms = speed->value() + 150;
    speed->setValue(ms);
    EXPECT_EQ(synth().transport().speed(), ms);
    // Playback is already running, so the new speed has to reach the timer that is ticking and not
    // only the next start.
    EXPECT_EQ(synth().timers().step_timer.interval(), ms);
    EXPECT_TRUE(Find<QLabel>(&main_window(), "speedValue")->text().contains(QString::number(ms)));
    EXPECT_EQ(Find<QSlider>(&main_window(), "sltempo")->value(), ms);

    for (const char* name : {"sltempo", "Slidercut1", "Slidercut21", "Optos1", "Optos2", "optraw_0",
                             "optraw_1", "Sliderdraw"}) {
        auto* holder = Find<QWidget>(&main_window(), name);
        ASSERT_TRUE(holder);
        EXPECT_FALSE(holder->isVisible()) << name;
    }
    // The main window and the keyboard window each have holders of these names, so the root given
    // to Find decides which one is checked.
    for (const char* name : {"Slidercut1", "Slidercut21"}) {
        EXPECT_FALSE(Find<QWidget>(&windows_->keyboard_window(), name)->isVisible()) << name;
    }
    EXPECT_TRUE(Find<QRadioButton>(&main_window(), "optraw_1")->isChecked());

    // Hidden as they are, the holders follow the core: a note's shapes, the step under the pen.
    synth().keyboard_settings().SetValue(KeySetting::Shape1, 2);
    synth().keyboard().KeyDown('Z');
    EXPECT_TRUE(Find<QRadioButton>(&main_window(), "Optos1_5")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(&main_window(), "Optos2_7")->isChecked());
    synth().board().Press(kLeftButton, 0, 100);
    // The core takes units and not pixels: 240 * 9 = 2160 is the centre of step 9.
    synth().board().Move(240 * 9, 100);
    EXPECT_EQ(Find<QSlider>(&main_window(), "Sliderdraw")->value(), 9);
}

}  // namespace
}  // namespace gridlume::ui
