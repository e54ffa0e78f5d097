// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/program_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace gridlume::ui {

namespace {

// Stores the folder of the last pattern file in the user's settings and works out where the file
// dialogs and the example patterns begin. Each call makes its own settings object, so no state is
// held between calls.
const QString kFolderKey = QStringLiteral("files/folder");

}  // namespace

std::unique_ptr<QSettings> ProgramSettings() {
    return std::make_unique<QSettings>(QStringLiteral("gridlume"), QStringLiteral("gridlume"));
}

QString PatternDialogFolder() {
    const QString last = ProgramSettings()->value(kFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
    return QDir::homePath();
}

void RememberPatternFolder(const QString& file) {
    // The path is made absolute, so a file named relative to the working directory still leads to
    // its folder in a later run.
    ProgramSettings()->setValue(kFolderKey, QFileInfo(file).absolutePath());
}

QString ExamplesFolder() {
    // Beside the program first, so that an installation under any prefix finds its own examples.
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/gridlume/examples");
    // canonicalPath takes out the "..": /usr/bin/../share/gridlume/examples becomes
    // /usr/share/gridlume/examples.
    if (QFileInfo(beside).isDir()) return QDir(beside).canonicalPath();
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("gridlume/examples"),
                                  QStandardPaths::LocateDirectory);
}

}  // namespace gridlume::ui
