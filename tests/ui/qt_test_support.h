// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <functional>

namespace gridlume::ui {

// Kept for the whole run: gtest builds and tears down windows test by test, and Qt allows one
// application object a process.
// What the program remembers between runs (QSettings) goes to Qt's test folders, never to the
// user's own settings.
inline void EnsureApplication() {
    QStandardPaths::setTestModeEnabled(true);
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
