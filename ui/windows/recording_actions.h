// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "adapters/wav/wav_recorder.h"
#include "common/failure.h"
#include "ui/windows/main_window.h"

class QLabel;

namespace gridlume::ui {

// Ctrl+R, from any of the program's windows, starts and stops recording what the sound output
// plays into `gridlume-YYYYMMDD-HHMMSS.wav` in the user's music folder (the home folder when
// there is none). A red "REC" lamp in the main window's header shows it running; stopping says
// where the file went and how many frames, if any, were lost. A recording still running when the
// program ends is finished on the way out.
// UI thread only.
class RecordingActions : public QObject {
    Q_OBJECT
  public:
    // `ring` must be the tap the sound output plays into, and outlive this object; an output
    // that offers no tap is not `recordable`, and Ctrl+R then says so.
    RecordingActions(RecordingRing& ring, MainWindow& main_window, bool recordable = true);
    ~RecordingActions() override;

    void Toggle();
    // Starts recording, or fails with the message shown.
    Status Start();
    // The message shown: where the file went, or why it is incomplete.
    QString Stop();
    bool recording() const { return recorder_.recording(); }

    // The folder recordings go to; the music folder by default.
    void SetFolder(const QString& folder) { folder_ = folder; }
    // Where the messages go; a message box by default.
    void SetReporter(std::function<void(const QString&)> report) { report_ = std::move(report); }

  private:
    QString Finish();

    WavRecorder recorder_;
    MainWindow& main_window_;
    QLabel* lamp_ = nullptr;
    bool recordable_;
    QString folder_;
    std::function<void(const QString&)> report_;
};

// The text of a finished recording's message: how many seconds the file holds and where it is,
// and, when writing stopped early, of how many played and why, each sentence with one full stop.
QString RecordingMessage(const RecordingSummary& summary);

}  // namespace gridlume::ui
