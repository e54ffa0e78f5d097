// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/recording_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>

#include "common/one_line.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/layout.h"

namespace gridlume::ui {

namespace {

// Starts and stops a recording from one shortcut and turns each outcome into a message. Toggle
// asks the recorder whether it is running: if so, Stop goes through Finish, which stops the
// recorder, words its summary and hides the lamp; if not, Start finds a file name and shows the
// lamp once the recorder has accepted it. The quit handler and the destructor call Finish as well,
// but print its message instead of opening a box while the program is ending.
QString MusicFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
    return QDir::homePath();
}

}  // namespace

QString RecordingMessage(const RecordingSummary& summary) {
    // 66150 frames at a rate of 44100 give 1.5 seconds. A summary without a rate gives 0.0 instead
    // of a division by zero.
    const auto seconds = [&summary](std::int64_t frames) {
        return summary.rate > 0 ? static_cast<double>(frames) / summary.rate : 0.0;
    };
    // The path is filled in after the numbers below, so that a "%1" or "%2" in a folder's name is
    // not taken for a place still to be filled.
    const QString path = QString::fromStdString(Shown(summary.path));
    // When writing stopped early the file keeps less than was played, and says so first.
    QString message =
        summary.written.ok()
            ? QCoreApplication::translate("RecordingActions", "Recorded %1 s to %2.")
                  .arg(seconds(summary.frames), 0, 'f', 1)
                  .arg(path)
            : QCoreApplication::translate("RecordingActions", "Recorded %1 s of %2 s to %3.")
                  .arg(seconds(summary.frames), 0, 'f', 1)
                  .arg(seconds(summary.played), 0, 'f', 1)
                  .arg(path);
    if (summary.lost > 0) {
        message += QCoreApplication::translate(
                       "RecordingActions",
                       " %1 frames were lost because the file could not be written fast enough.")
                       .arg(summary.lost);
    }
    if (!summary.written.ok()) {
        // The reason goes in without a full stop of its own, since the sentence here adds one.
        message += QCoreApplication::translate("RecordingActions", " Writing stopped early: %1.")
                       .arg(QString::fromStdString(summary.written.why()));
    }
    return message;
}

RecordingActions::RecordingActions(RecordingRing& ring, MainWindow& main_window, bool recordable)
    : QObject(&main_window),
      recorder_(ring),
      main_window_(main_window),
      recordable_(recordable),
      folder_(MusicFolder()) {
    report_ = [this](const QString& message) {
        SayLine(message.toStdString());
        QMessageBox::information(&main_window_, QStringLiteral("Gridlume Synth"), message);
    };
    auto* action = new QAction(&main_window_);
    action->setObjectName(QStringLiteral("recordOutput"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, &RecordingActions::Toggle);
    main_window_.addAction(action);

    // In the header's free corner right of the title, so that nothing else moves.
    lamp_ = MakeCaption(&main_window_, QStringLiteral("\u25CF REC"), {255, 0, 0},
                        TahomaFont(8.25, true), UnitsRect(2220, 600, 600, 255),
                        Qt::AlignLeft | Qt::AlignVCenter);
    lamp_->setObjectName(QStringLiteral("recordingLamp"));
    lamp_->setToolTip(tr("Recording; Ctrl+R stops"));
    // Without an explicit hide the lamp would appear together with the main window when that is
    // first shown.
    lamp_->hide();

    // However the program ends (Exit, the window closed, a termination signal), the file is
    // finished before the event loop is left.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (recording()) SayLine(Finish().toStdString());
    });
}

RecordingActions::~RecordingActions() {
    // Finishes a recording when the object is destroyed without the application having announced
    // its end.
    if (recording()) SayLine(Finish().toStdString());
}

// A start that succeeds is not reported: the lamp is its only sign. A refused start and every stop
// are.
void RecordingActions::Toggle() {
    if (recording()) {
        report_(Stop());
    } else if (const Status started = Start(); !started.ok()) {
        report_(QString::fromStdString(started.why()));
    }
}

Status RecordingActions::Start() {
    // Starting twice counts as success and leaves the running file alone.
    if (recording()) return Success();
    if (!recordable_) return Failure{tr("This sound output cannot be recorded.").toStdString()};
    const QString stem = QDir(folder_).filePath(
        QStringLiteral("gridlume-%1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // Two recordings started within one second get a number rather than one overwriting the
    // other.
    Status started;
    // The names tried are stem.wav, then stem-2.wav up to stem-9.wav. This relies on the recorder
    // refusing a name that is already taken.
    for (int attempt = 1; attempt <= 9; ++attempt) {
        const QString path = attempt == 1 ? stem + QStringLiteral(".wav")
                                          : stem + QStringLiteral("-%1.wav").arg(attempt);
        started = recorder_.Start(path.toStdString());
        if (started.ok()) {
            lamp_->show();
            return started;
        }
        // With no file at that path the name was not the obstacle, so another number would not
        // help. The reason of the last attempt is the one reported below.
        if (!QFileInfo::exists(path)) break;
    }
    return Failure{tr("The recording could not start: %1 (in %2).")
                       .arg(QString::fromStdString(started.why()),
                            QString::fromStdString(Shown(folder_.toStdString())))
                       .toStdString()};
}

// Does not check that a recording is running; its callers do that first.
QString RecordingActions::Finish() {
    const QString message = RecordingMessage(recorder_.Stop());
    lamp_->hide();
    return message;
}

QString RecordingActions::Stop() {
    if (!recording()) return {};
    return Finish();
}

}  // namespace gridlume::ui
