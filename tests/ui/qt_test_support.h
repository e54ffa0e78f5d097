// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "processes.h"

namespace gridlume::ui {

// Kept for the whole run: gtest builds and tears down windows test by test, and Qt allows one
// application object a process.
// What the program remembers between runs (QSettings) goes to folders of this process's own,
// never to the user's settings nor to those of a test running beside it: CTest runs each test
// in a process of its own, several at once, and one shared settings file let one test's
// clear() wipe the window places another had just saved. Qt's test mode would not do, as it
// puts every process in the same ~/.qttest.
inline void EnsureApplication() {
    static const gridlume::testing::TempDir settings_home;
    static const bool placed = [] {
        for (const char* variable :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const std::string folder = settings_home.path() + "/" + variable;
            setenv(variable, folder.c_str(), 1);
        }
        return true;
    }();
    (void)placed;
    static int argc = 1;
    static char name[] = "gridlume_ui_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// Runs `answer` on the modal box the next event-loop turns bring up.
inline void AnswerNextModal(std::function<void(QMessageBox*)> answer, int tries = 50) {
    QTimer::singleShot(10, [answer, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            answer(box);
        } else if (tries > 0) {
            AnswerNextModal(answer, tries - 1);
        }
    });
}

}  // namespace gridlume::ui
