// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/exit_question.h"

#include <QMessageBox>

namespace gridlume::ui {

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
        QMessageBox::Critical, QObject::tr("Exit Gridlume"),
        QObject::tr("The pattern has unsaved changes.\nExit Gridlume Synth?"),
        QMessageBox::Save | QMessageBox::Yes | QMessageBox::No, parent);
    question.setObjectName(QStringLiteral("exitQuestion"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    switch (question.exec()) {
        case QMessageBox::Save: return ExitAnswer::Save;
        case QMessageBox::Yes: return ExitAnswer::Exit;
        default: return ExitAnswer::Stay;
    }
}

}  // namespace gridlume::ui
