// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/pattern_file_actions.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <exception>

#include "common/one_line.h"
#include "files/pattern_file.h"
#include "files/synth_document.h"
#include "ui/widgets/controls.h"
#include "ui/windows/exit_question.h"
#include "ui/windows/program_settings.h"

namespace gridlume::ui {

namespace {

const QString kFilter = QStringLiteral("Gridlume patterns (*.gridlume)");
const QString kSuffix = QStringLiteral(".gridlume");

// The one local `.gridlume` file a drop carries, or empty.
QString DroppedPattern(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile() || !url.toLocalFile().endsWith(kSuffix)) return {};
    return url.toLocalFile();
}

// Reads and applies a pattern file. An exception from Qt's event loop would end the program with
// the work in it unsaved and unasked, so whatever the reading throws becomes a refusal as well.
Result<PatternDocument> OpenWithoutThrowing(const QString& path, Synth& synth, FileIdentity& read) {
    const std::string name = path.toStdString();
    try {
        return OpenPatternFile(name, synth, &read);
    } catch (const std::exception& error) {
        return Failure{Shown(name) + ": cannot be read (" + error.what() + ")"};
    }
}

}  // namespace

QString ChoosePatternFile(QWidget* parent, const QString& current, bool saving) {
    const QString start = PatternDialogFolder();
    if (!saving) {
        QFileDialog dialog(parent, PatternFileActions::tr("Open pattern"), start, kFilter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // The examples are a place of their own beside the usual ones, to start from.
        if (const QString examples = ExamplesFolder(); !examples.isEmpty()) {
            QList<QUrl> places = dialog.sidebarUrls();
            places.append(QUrl::fromLocalFile(examples));
            dialog.setSidebarUrls(places);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().front();
    }
    QFileDialog dialog(parent, PatternFileActions::tr("Save pattern"),
                       current.isEmpty() ? start : current, kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds the suffix before it looks for the file, so that "song" asks before it
    // replaces an existing song.gridlume; adding it after the dialog would replace it unasked.
    dialog.setDefaultSuffix(kSuffix.mid(1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    QString chosen = dialog.selectedFiles().front();
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += kSuffix;
    return chosen;
}

PatternFileActions::PatternFileActions(Synth& synth, MainWindow& main_window)
    : QObject(&main_window), synth_(synth), main_window_(main_window) {
    report_ = [this](const QString& message) {
        QMessageBox::warning(&main_window_, QStringLiteral("Gridlume Synth"), message);
    };
    choose_ = [this](bool saving) { return ChoosePatternFile(&main_window_, current_, saving); };
    AddAction(QStringLiteral("openPattern"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
        const QString path = choose_(false);
        if (!path.isEmpty()) Open(path);
    });
    AddAction(QStringLiteral("savePattern"), QKeySequence(Qt::CTRL | Qt::Key_S),
              [this] { Save(); });
    AddAction(QStringLiteral("savePatternAs"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
              [this] {
                  const QString path = choose_(true);
                  if (!path.isEmpty()) SaveAs(path);
              });
    main_window_.setAcceptDrops(true);
    main_window_.installEventFilter(this);
    main_window_.SetExitQuestion([this] { return AskExit(); });
    main_window_.SetCloseQuestion([this] { return !has_unsaved_changes() || AskExit(); });
    // Work is work from the first stroke on, whether or not a file was ever opened.
    saved_ = CaptureDocument(synth_);
    Remember({}, saved_, std::nullopt);
    synth_.history().changed.Connect(WhileAlive(this, [this] { ShowFileInTitle(); }));
}

QAction* PatternFileActions::AddAction(const QString& name, const QKeySequence& keys,
                                       std::function<void()> triggered) {
    auto* action = new QAction(&main_window_);
    action->setObjectName(name);
    action->setShortcut(keys);
    // Tool windows have the focus as often as the main window; the keys work from all of them.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, std::move(triggered));
    main_window_.addAction(action);
    return action;
}

void PatternFileActions::Remember(const QString& path, const PatternDocument& document,
                                  std::optional<FileIdentity> file) {
    current_ = path;
    current_file_ = file;
    if (!path.isEmpty()) {
        saved_ = document;
        RememberPatternFolder(path);
        // An undo goes back to what was saved, not past it in the middle of a run of keys.
        synth_.history().Seal();
    }
    ShowFileInTitle();
    if (auto* logo = main_window_.findChild<QWidget*>(QStringLiteral("Picture1"))) {
        const QString keys = tr("Ctrl+O open, Ctrl+S save, Ctrl+Shift+S save as, Ctrl+R record");
        logo->setToolTip(path.isEmpty() ? tr("No pattern file open.\n%1").arg(keys)
                                        : tr("Pattern file: %1\n%2").arg(path, keys));
    }
}

void PatternFileActions::ShowFileInTitle() {
    const QString caption = QStringLiteral("Quorvel Gridlume Synth");
    if (current_.isEmpty()) {
        main_window_.setWindowTitle(caption);
        return;
    }
    const QString mark = has_unsaved_changes() ? QStringLiteral("*") : QString();
    main_window_.setWindowTitle(
        QStringLiteral("%1%2 \u2014 %3").arg(QFileInfo(current_).fileName(), mark, caption));
}

bool PatternFileActions::Open(const QString& path) {
    FileIdentity read;
    const Result<PatternDocument> opened = OpenWithoutThrowing(path, synth_, read);
    if (!opened.ok()) {
        report_(QString::fromStdString(opened.why()));
        return false;
    }
    Remember(path, *opened, read);
    return true;
}

void PatternFileActions::OpenAtStartUp(const QString& path) {
    FileIdentity read;
    const Result<PatternDocument> opened = OpenWithoutThrowing(path, synth_, read);
    if (!opened.ok()) {
        SayLine(opened.why());
        // The same message as Ctrl+O gives, once the windows are up and running.
        const QString message = QString::fromStdString(opened.why());
        QMetaObject::invokeMethod(
            this, [this, message] { report_(message); }, Qt::QueuedConnection);
        return;
    }
    Remember(path, *opened, read);
}

bool PatternFileActions::Save() {
    if (!current_.isEmpty()) return SaveTo(current_, true);
    const QString path = choose_(true);
    return !path.isEmpty() && SaveTo(path, false);
}

// A name chosen in the dialog, which asked before it let an existing file be replaced.
bool PatternFileActions::SaveAs(const QString& path) {
    return SaveTo(path, false);
}

bool PatternFileActions::SaveTo(const QString& path, bool same_file) {
    const PatternDocument document = CaptureDocument(synth_);
    std::optional<FileIdentity> file = same_file ? current_file_ : std::nullopt;
    if (const Status saved =
            SavePatternFile(path.toStdString(), document, SystemFileCalls(), &file);
        !saved.ok()) {
        report_(QString::fromStdString(saved.why()));
        return false;
    }
    Remember(path, document, file);
    return true;
}

bool PatternFileActions::has_unsaved_changes() {
    return CaptureDocument(synth_) != saved_;
}

bool PatternFileActions::AskExit() {
    if (!has_unsaved_changes()) return AskToExit(&main_window_);
    switch (AskToExitWithUnsavedChanges(&main_window_)) {
        case ExitAnswer::Save:
            return Save();
        case ExitAnswer::Exit:
            return true;
        case ExitAnswer::Stay:
            return false;
    }
    return false;
}

bool PatternFileActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &main_window_ && event->type() == QEvent::DragEnter) {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!DroppedPattern(enter->mimeData()).isEmpty()) enter->acceptProposedAction();
        return true;
    }
    if (watched == &main_window_ && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedPattern(drop->mimeData());
        if (path.isEmpty()) return true;
        drop->acceptProposedAction();
        // Opened once the drag has ended, so that a refusal's message box does not hold it.
        QMetaObject::invokeMethod(
            this, [this, path] { Open(path); }, Qt::QueuedConnection);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace gridlume::ui
