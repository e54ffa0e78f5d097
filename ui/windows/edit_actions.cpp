// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/edit_actions.h"

#include <QAction>
#include <QApplication>

namespace gridlume::ui {

void InstallEditActions(QWidget* main_window, EditHistory& history) {
    const auto add = [main_window](const QString& name, const QList<QKeySequence>& keys,
                                   std::function<void()> triggered) {
        auto* action = new QAction(main_window);
        action->setObjectName(name);
        action->setShortcuts(keys);
        // The step windows and the keyboard window are edited as often as the main window.
        action->setShortcutContext(Qt::ApplicationShortcut);
        // The main window is the connection's context, so the connection ends with it. The
        // callbacks hold the history by reference, so the history must outlive the window.
        QObject::connect(action, &QAction::triggered, main_window, std::move(triggered));
        main_window->addAction(action);
    };
    add(QStringLiteral("undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)},
        [&history] { history.Undo(); });
    add(QStringLiteral("redo"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
        [&history] { history.Redo(); });
    // The signal covers the whole application, so moving between two windows seals the current run
    // just as moving between two sliders does.
    QObject::connect(qApp, &QApplication::focusChanged, main_window,
                     [&history] { history.Seal(); });
}

// BeginStep and EndStep are paired through the handle's own press and release signals, so values
// set by keys pass outside the pair.
void MakeDragOneStep(QSlider* slider, EditHistory& history) {
    QObject::connect(slider, &QSlider::sliderPressed, slider, [&history] { history.BeginStep(); });
    QObject::connect(slider, &QSlider::sliderReleased, slider, [&history] { history.EndStep(); });
}

}  // namespace gridlume::ui
