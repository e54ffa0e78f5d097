// SPDX-License-Identifier: GPL-3.0-or-later
// The user guide as a user reaches it: F1, pressed in whichever window has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "tests/support/synth_harness.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {
namespace {

void EnsureApplication() {
    // Kept for the whole run: gtest builds and tears down windows test by test.
    static int argc = 1;
    static char name[] = "ui_user_guide_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

class UserGuideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(harness_.StartUp());
        windows_ = std::make_unique<WindowSet>(harness_.synth());
        windows_->main_window().show();
    }
    void TearDown() override { windows_.reset(); }

    // Every window a user can have in front: the main window and the six tool windows.
    std::vector<QWidget*> Windows() {
        return {&windows_->main_window(),
                &windows_->oscillator_window(),
                &windows_->modulation_window(),
                &windows_->envelope_window(),
                &windows_->meter_window(),
                &windows_->keyboard_window(),
                &windows_->help()};
    }

    testing::SynthHarness harness_;
    std::unique_ptr<WindowSet> windows_;
};

TEST_F(UserGuideTest, F1InEveryWindowOpensTheGuide) {
    UserGuideWindow& guide = windows_->user_guide();
    for (QWidget* window : Windows()) {
        const std::string name = window->windowTitle().toStdString();
        guide.hide();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << name;
        // The key goes where a real one would: to the widget that has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(target, Qt::Key_F1);
        EXPECT_TRUE(guide.isVisible()) << name;
        EXPECT_TRUE(guide.isWindow()) << name;
        if (window != &windows_->main_window()) window->hide();
    }
    // What it shows is the guide from the resources, not an empty browser.
    const QString text = guide.text().document()->toPlainText();
    for (const char* heading :
         {"Drawing with the pens", "The step windows", "Playing and the speed", "Note keys",
          "The keyboard window", "Presets", "Files and recording", "MIDI and JACK", "Shortcuts",
          "The command line"}) {
        EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;
    }
    EXPECT_EQ(guide.windowTitle(), QStringLiteral("Gridlume Synth User Guide"));
}

TEST_F(UserGuideTest, F1AgainBringsTheOpenGuideForwardWithoutASecondOne) {
    windows_->main_window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows_->main_window()));
    QTest::keyClick(&windows_->main_window(), Qt::Key_F1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows_->user_guide()));
    QTest::keyClick(&windows_->user_guide().text(), Qt::Key_F1);
    int guides = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<UserGuideWindow*>(top) && top->isVisible()) ++guides;
    }
    EXPECT_EQ(guides, 1);
}

}  // namespace
}  // namespace gridlume::ui
