// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace gridlume::ui {

// What the program remembers from one run to the next: the folder of the last pattern file and
// the places of its windows, in gridlume/gridlume.conf of the user's configuration folder
// (XDG_CONFIG_HOME, ~/.config by default). Nothing else is kept.
// UI thread only.
std::unique_ptr<QSettings> ProgramSettings();

// Where the file dialogs start: the folder of the last file opened or saved while it still
// exists, else the music folder, else the home folder.
QString PatternDialogFolder();
void RememberPatternFolder(const QString& file);

// The example patterns installed with the program (share/gridlume/examples beside the program's
// own folder, or in a data folder of the system); empty when there are none.
QString ExamplesFolder();

}  // namespace gridlume::ui
