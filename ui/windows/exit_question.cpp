// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/exit_question.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace gridlume::ui {

// exec() runs a nested event loop and returns the button chosen. Escape or closing the box counts
// as No, so both give false.
bool AskToExit(QWidget* parent) {
    QMessageBox question(QMessageBox::Critical, QObject::tr("Exit Gridlume"),
                         QObject::tr("Exit Gridlume Synth?"), QMessageBox::Yes | QMessageBox::No,
                         parent);
    question.setObjectName(QStringLiteral("exitQuestion"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

ExitAnswer AskToExitWithUnsavedChanges(QWidget* parent) {
    QMessageBox question(
        QMessageBox::Warning, QObject::tr("Exit Gridlume"),
        QObject::tr("The pattern has unsaved changes.\nSave them before Gridlume Synth exits?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    question.setObjectName(QStringLiteral("exitQuestion"));
    // Only the label changes: the button keeps its Discard identity, so exec() still returns the
    // value the switch tests for.
    question.button(QMessageBox::Discard)->setText(QObject::tr("&Don't Save"));
    // Whatever is pressed without reading, nothing is lost.
    question.setDefaultButton(QMessageBox::Save);
    question.setEscapeButton(QMessageBox::Cancel);
    switch (question.exec()) {
        case QMessageBox::Save:
            return ExitAnswer::Save;
        case QMessageBox::Discard:
            return ExitAnswer::Exit;
        // Cancel arrives here, as do Escape and closing the box, because Cancel is the escape
        // button. Anything but an explicit Save or Discard keeps the program running.
        default:
            return ExitAnswer::Stay;
    }
}

}  // namespace gridlume::ui
