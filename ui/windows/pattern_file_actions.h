// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "files/pattern_document.h"
#include "files/pattern_file.h"
#include "synth/synth.h"
#include "ui/windows/main_window.h"

class QAction;

namespace gridlume::ui {

// The file dialog behind Ctrl+O (`saving` false) and the save shortcuts, starting at `current`:
// empty when cancelled. A save asks before it replaces a file, whether or not the name was typed
// with its suffix.
// UI thread only.
QString ChoosePatternFile(QWidget* parent, const QString& current, bool saving);

// Opening and saving `.gridlume` files: Ctrl+O, Ctrl+S and Ctrl+Shift+S from any of the
// program's windows, a file dropped on the main window, and the file named on the command line.
// The main window's title names the open file, with a mark while it has unsaved changes
// ("song.gridlume* — Quorvel Gridlume Synth"), and the logo's tooltip gives its whole path.
// Any change since the last save, or since start-up when there was none, counts as unsaved: Exit
// and a close from the window manager then ask, with Save, Don't Save and Cancel.
// UI thread only.
class PatternFileActions : public QObject {
    Q_OBJECT
  public:
    PatternFileActions(Synth& synth, MainWindow& main_window);

    // Each gives true when the file was opened or saved. A refusal or failure is reported
    // (a message box, unless SetReporter says otherwise) and changes nothing.
    bool Open(const QString& path);
    // Asks for a name when no file is open yet. A file whose name now leads to another file than
    // the one opened or saved (a symbolic link swapped in since) is not written: the refusal
    // says so, and Save As writes wherever the user then chooses.
    bool Save();
    bool SaveAs(const QString& path);
    // `gridlume FILE`: a bad file is one line on stderr and, once the event loop runs, the same
    // report as Ctrl+O gives; the start-up pattern stays.
    void OpenAtStartUp(const QString& path);

    // The file opened or saved last, empty before.
    const QString& current_file() const { return current_; }
    bool has_unsaved_changes();

    // Where refusals and failures go; a message box by default.
    void SetReporter(std::function<void(const QString&)> report) { report_ = std::move(report); }
    // Where Save and Open ask for a name; QFileDialog by default. Empty means cancelled.
    void SetChooser(std::function<QString(bool saving)> choose) { choose_ = std::move(choose); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* AddAction(const QString& name, const QKeySequence& keys,
                       std::function<void()> triggered);
    bool SaveTo(const QString& path, bool same_file);
    void Remember(const QString& path, const PatternDocument& document,
                  std::optional<FileIdentity> file);
    bool AskExit();
    void ShowFileInTitle();

    Synth& synth_;
    MainWindow& main_window_;
    QString current_;
    // The file current_ led to when it was opened or saved last: Ctrl+S writes that file or
    // nothing, never one a link swapped in since leads to.
    std::optional<FileIdentity> current_file_;
    // What the last open or save left, or start-up: the work the user has not lost.
    PatternDocument saved_;
    std::function<void(const QString&)> report_;
    std::function<QString(bool)> choose_;
};

}  // namespace gridlume::ui
