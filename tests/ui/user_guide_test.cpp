// SPDX-License-Identifier: GPL-3.0-or-later
// The user guide as a user reaches it: F1, pressed in whichever window has the focus.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QShortcut>
#include <QTest>
#include <QTextDocument>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/command_line/command_line.h"
#include "keyboard/keyboard_input.h"
#include "sound/voice_state.h"
#include "tests/support/synth_harness.h"
#include "tests/ui/qt_test_support.h"
#include "ui/windows/pattern_file_actions.h"
#include "ui/windows/recording_actions.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {
namespace {

class UserGuideTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(harness_.StartUp());
        harness_.device().SetRecordingTap(&ring_);
        windows_ = std::make_unique<WindowSet>(harness_.synth());
        // As the program builds them: the file and recording shortcuts belong to the main
        // window, which owns them.
        new PatternFileActions(harness_.synth(), windows_->main_window());
        new RecordingActions(ring_, windows_->main_window());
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
    RecordingRing ring_{44100};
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

// The key combinations the guide names: each is written as <kbd>Ctrl+Shift+S</kbd>.
std::vector<QString> ShortcutsTheGuideNames() {
    QFile page(QStringLiteral(":/guide/user_guide.html"));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    std::vector<QString> named;
    static const QRegularExpression kbd(QStringLiteral("<kbd>([^<]+)</kbd>"));
    for (const QRegularExpressionMatch& match : kbd.globalMatch(html)) {
        named.push_back(match.captured(1));
    }
    return named;
}

// Every shortcut the program's windows answer to: their QShortcuts, their actions, and the
// buttons' accelerators ("E&xit" is Alt+X), in the portable form the guide uses.
std::set<QString> ShortcutsTheProgramHas() {
    std::set<QString> keys;
    const auto add = [&keys](const QKeySequence& sequence) {
        if (!sequence.isEmpty()) keys.insert(sequence.toString(QKeySequence::PortableText));
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QShortcut* shortcut : top->findChildren<QShortcut*>()) {
            if (shortcut->isEnabled()) add(shortcut->key());
        }
        std::vector<QAction*> actions;
        for (QAction* action : top->findChildren<QAction*>()) actions.push_back(action);
        for (QWidget* widget : top->findChildren<QWidget*>()) {
            for (QAction* action : widget->actions()) actions.push_back(action);
        }
        for (QAction* action : top->actions()) actions.push_back(action);
        for (QAction* action : actions) {
            if (!action->isEnabled()) continue;
            for (const QKeySequence& sequence : action->shortcuts()) add(sequence);
        }
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
            add(button->shortcut());
    }
    return keys;
}

TEST_F(UserGuideTest, EveryShortcutTheGuideNamesIsOneTheProgramHas) {
    const std::vector<QString> named = ShortcutsTheGuideNames();
    ASSERT_FALSE(named.empty()) << "the guide names no shortcut";
    const std::set<QString> offered = ShortcutsTheProgramHas();
    for (const QString& text : named) {
        const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
        ASSERT_FALSE(sequence.isEmpty()) << text.toStdString() << " is no key combination";
        EXPECT_EQ(sequence.toString(QKeySequence::PortableText), text)
            << "written otherwise than Qt writes it";
        EXPECT_TRUE(offered.contains(sequence.toString(QKeySequence::PortableText)))
            << text.toStdString() << " is named in the guide but no window answers to it";
    }
}

// The other way round: a shortcut the guide leaves out is one a user never learns of.
TEST_F(UserGuideTest, EveryShortcutTheProgramHasIsInTheGuide) {
    const std::vector<QString> named = ShortcutsTheGuideNames();
    const std::set<QString> in_guide(named.begin(), named.end());
    const std::set<QString> offered = ShortcutsTheProgramHas();
    ASSERT_FALSE(offered.empty()) << "no window answers to any shortcut";
    for (const QString& keys : offered) {
        EXPECT_TRUE(in_guide.contains(keys))
            << keys.toStdString() << " works in the program but the guide does not name it";
    }
}

// `name` as a whole word: "--midi" is not named by "--midi-base".
bool NamesOption(const std::string& html, const std::string& name) {
    for (std::size_t at = html.find(name); at != std::string::npos; at = html.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if (after == html.size() ||
            !(std::islower(static_cast<unsigned char>(html[after])) || html[after] == '-')) {
            return true;
        }
    }
    return false;
}

// The guide's command line section and --help are written apart; an option added to the
// program and not to the guide fails here.
TEST(UserGuidePage, NamesEveryOptionOfTheCommandLine) {
    QFile page(QStringLiteral(":/guide/user_guide.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const std::string html = page.readAll().toStdString();
    std::istringstream usage(gridlume::UsageText());
    int options = 0;
    for (std::string line; std::getline(usage, line);) {
        // "  -h, --help    Show ..." and "  --midi-connect PATTERN": the long name of each option.
        if (!line.starts_with("  -")) continue;
        const std::size_t at = line.find("--");
        const std::string name = line.substr(at, line.find_first_of(" ,", at) - at);
        ++options;
        EXPECT_TRUE(NamesOption(html, name))
            << name << " is an option of the program but the guide does not name it";
    }
    EXPECT_GT(options, 5);
}

// The guide's table of the note keys, read as a user reads it: each row's harmonic must be the
// tone the key plays, and its frequency that harmonic of the loop's 30.625 Hz.
TEST(UserGuidePage, TablesEachNoteKeyWithTheHarmonicAndPitchItPlays) {
    QFile page(QStringLiteral(":/guide/user_guide.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    static const QRegularExpression row(
        QStringLiteral("<tr><td>([A-Z])</td><td>(\\d+)</td><td>([0-9.]+)</td></tr>"));
    const double fundamental = static_cast<double>(kTableRate) / kLoopLength;
    std::set<char> keys;
    for (const QRegularExpressionMatch& match : row.globalMatch(html)) {
        const char key = match.captured(1).at(0).toLatin1();
        const int harmonic = match.captured(2).toInt();
        keys.insert(key);
        EXPECT_EQ(ToneForKey(key).value_or(-1), harmonic) << key;
        EXPECT_DOUBLE_EQ(match.captured(3).toDouble(), harmonic * fundamental) << key;
    }
    EXPECT_EQ(keys, (std::set<char>{'Z', 'S', 'X', 'D', 'C', 'V', 'G', 'B', 'H', 'N', 'J', 'M'}));
}

}  // namespace
}  // namespace gridlume::ui
