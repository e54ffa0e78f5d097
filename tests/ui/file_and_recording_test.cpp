// SPDX-License-Identifier: GPL-3.0-or-later
// Pattern files and live recording through the windows: the shortcuts from every window, a drop
// on the main window, the exit question, the open file's tooltip and the recording lamp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "files/pattern_file.h"
#include "files/synth_document.h"
#include "tests/support/processes.h"
#include "tests/support/synth_harness.h"
#include "tests/support/wav_check.h"
#include "tests/ui/qt_test_support.h"
#include "ui/windows/pattern_file_actions.h"
#include "ui/windows/program_settings.h"
#include "ui/windows/recording_actions.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {
namespace {

// Sets up a started synth with its windows, and replaces what would need a user: messages collect
// in reports_, the file chooser answers with chosen_, and ending the program only counts up ends_.
// Tests set chosen_ before the action that asks for a file.
class FilesAndRecording : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(harness_.StartUp());
        // The ring is fed from the device's output, so advancing the harness is what gives a
        // recording its sound.
        harness_.device().SetRecordingTap(&ring_);
        windows_ = std::make_unique<WindowSet>(harness_.synth());
        main_window().SetEndProgram([this] { ++ends_; });
        // The fixture never deletes this object or the RecordingActions below. It keeps plain
        // pointers, to be used only while the windows exist.
        files_ = new PatternFileActions(harness_.synth(), main_window());
        files_->SetReporter([this](const QString& message) { reports_.push_back(message); });
        // The chooser ignores its argument, so opening and saving both get the same chosen_ path.
        files_->SetChooser([this](bool) { return chosen_; });
        recording_ = new RecordingActions(ring_, main_window());
        recording_->SetFolder(QString::fromStdString(dir_.path()));
        recording_->SetReporter([this](const QString& message) { reports_.push_back(message); });
        main_window().show();
        main_window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main_window()));
    }

    // The windows go while the synth and the ring they work with still exist.
    void TearDown() override { windows_.reset(); }

    MainWindow& main_window() { return windows_->main_window(); }
    Synth& synth() { return harness_.synth(); }
    QString InDir(const char* name) const {
        return QString::fromStdString(dir_.path() + "/" + name);
    }
    // A key chord typed into `window`, which is shown and made active first.
    void Chord(QWidget* window, QKeyCombination keys) {
        window->show();
        // The offscreen platform leaves activation to the application.
        QApplication::setActiveWindow(window);
        // A failed ASSERT in this helper leaves only the helper; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(QApplication::activeWindow(), window);
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
    }
    QString LogoTip() { return main_window().findChild<QWidget*>("Picture1")->toolTip(); }

    // Members are destroyed in reverse order, so the folder declared first outlives the synth, the
    // ring and the windows that may use files in it.
    testing::TempDir dir_;
    testing::SynthHarness harness_;
    RecordingRing ring_{44100};
    std::unique_ptr<WindowSet> windows_;
    PatternFileActions* files_ = nullptr;
    RecordingActions* recording_ = nullptr;
    QString chosen_;
    std::vector<QString> reports_;
    int ends_ = 0;
};

TEST_F(FilesAndRecording, EveryShortcutWorksFromEveryWindow) {
    const std::vector<QWidget*> windows = {&main_window(), &windows_->oscillator_window(),
                                           &windows_->keyboard_window(), &windows_->meter_window()};
    // The value checked in each window is round + 1, so 1, 2, 3 and 4 in turn. What the previous
    // window left in the file or the pattern therefore cannot pass for this window's work.
    int round = 0;
    for (QWidget* window : windows) {
        // Added to the failure messages, as the same checks run for each window.
        const std::string where = window->objectName().toStdString();
        const QString first = InDir("first.gridlume");
        const QString other = InDir("other.gridlume");
        synth().pattern().SetValue(StepLane::Tone, 0, round);

        // Ctrl+Shift+S always asks; Ctrl+S asks only before there is a file.
        chosen_ = first;
        Chord(window, Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        ASSERT_EQ(files_->current_file(), first) << where;
        synth().pattern().SetValue(StepLane::Tone, 0, round + 1);
        // A decoy: if Ctrl+S asked for a file now, it would get this name and current_file() would
        // change to it.
        chosen_ = other;
        Chord(window, Qt::CTRL | Qt::Key_S);
        EXPECT_EQ(files_->current_file(), first) << where;
        const Result<PatternDocument> saved = ReadPatternFile(first.toStdString());
        ASSERT_TRUE(saved.ok()) << saved.why();
        // Lane 0 is the tone lane, whose step 0 was set above through StepLane::Tone.
        EXPECT_EQ(saved->lanes[0][0], round + 1) << where;

        // 20 is never round + 1, so finding round + 1 after Ctrl+O shows that the step was read
        // back from the file.
        synth().pattern().SetValue(StepLane::Tone, 0, 20);
        chosen_ = first;
        Chord(window, Qt::CTRL | Qt::Key_O);
        EXPECT_EQ(synth().pattern().Value(StepLane::Tone, 0), round + 1) << where;

        // The same chord starts and stops; the state in between is checked so that two ignored key
        // presses cannot pass.
        Chord(window, Qt::CTRL | Qt::Key_R);
        EXPECT_TRUE(recording_->recording()) << where;
        harness_.Advance(20);
        Chord(window, Qt::CTRL | Qt::Key_R);
        EXPECT_FALSE(recording_->recording()) << where;
        ++round;
    }
    EXPECT_EQ(reports_.size(), windows.size());  // one "recorded to" per window, nothing else
}

TEST_F(FilesAndRecording, AnOpenedFileShowsAtOnceAndARefusedOneChangesNothing) {
    // Starts from the synth's own state, so the document is complete and differs only in the two
    // values that the sliders are checked for.
    PatternDocument document = CaptureDocument(synth());
    document.lanes[static_cast<int>(StepLane::Tone)][5] = 3;
    document.keyboard[2] = 42;
    const QString path = InDir("song.gridlume");
    ASSERT_TRUE(SavePatternFile(path.toStdString(), document).ok());
    EXPECT_TRUE(LogoTip().contains("No pattern file open"));

    ASSERT_TRUE(files_->Open(path));
    // The sliders are read straight after Open, with no turn of the event loop between, so opening
    // must update the windows before it returns.
    auto* tone5 = windows_->oscillator_window().findChild<QSlider*>("Slidertone_5");
    ASSERT_NE(tone5, nullptr);
    EXPECT_EQ(tone5->value(), 3);
    auto* am1 = windows_->keyboard_window().findChild<QSlider*>("Slideramsp1");
    ASSERT_NE(am1, nullptr);
    EXPECT_EQ(am1->value(), 42);
    EXPECT_TRUE(LogoTip().contains(path));

    // Saving does not check the range, which makes it a simple way to get a well-formed file with
    // a forbidden value. The refusal comes from opening it.
    document.speed_ms = 0;
    const QString bad = InDir("bad.gridlume");
    ASSERT_TRUE(SavePatternFile(bad.toStdString(), document).ok());
    // Taken after the good file was opened and compared as a whole later, so a refused file that
    // was applied in part would show.
    const PatternDocument before = CaptureDocument(synth());
    EXPECT_FALSE(files_->Open(bad));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], bad + ": speed_ms is 0, outside 1..1600");
    EXPECT_EQ(CaptureDocument(synth()), before);
    EXPECT_TRUE(LogoTip().contains(path));  // still the file that is open
}

// A number too large for a double used to throw out of the event loop and end the program, with
// the edit lost and no exit question.
TEST_F(FilesAndRecording, CtrlOOnANumberTooLargeAfterAnEditIsRefusedAndTheEditStays) {
    // Gives the pattern a named file and a saved state, so that the next edit counts as an unsaved
    // change.
    ASSERT_TRUE(files_->SaveAs(InDir("song.gridlume")));
    synth().pattern().SetValue(StepLane::Tone, 4, 2);
    const PatternDocument edited = CaptureDocument(synth());
    const QString bad = InDir("huge.gridlume");
    // Written as raw text to put the exact number in the file. The largest double is about
    // 1.8e308, so 1e309 does not fit. The report counts bytes from 1: ten characters come before
    // the number, which makes its first digit byte 11.
    ASSERT_TRUE(WriteFileReplacing(bad.toStdString(), "{\"swing\": 1e309}").ok());

    chosen_ = bad;
    Chord(&main_window(), Qt::CTRL | Qt::Key_O);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], bad + ": the number 1e309 (byte 11) is too large");
    EXPECT_EQ(CaptureDocument(synth()), edited);
    // The refused file must neither clear the unsaved mark nor take the place of the open file.
    EXPECT_TRUE(files_->has_unsaved_changes());
    EXPECT_EQ(files_->current_file(), InDir("song.gridlume"));
    EXPECT_EQ(ends_, 0);
}

// `gridlume FILE` with a number too large for a double: one line naming the file, and the
// program starts with its own pattern.
TEST_F(FilesAndRecording, AtStartUpANumberTooLargeIsOneLineNamingTheFile) {
    const QString bad = InDir("huge.gridlume");
    ASSERT_TRUE(WriteFileReplacing(bad.toStdString(), "{\"swing\": 1e309}").ok());
    const PatternDocument before = CaptureDocument(synth());
    const std::string said = dir_.path() + "/said.txt";
    // Text still buffered for stderr is written out first, or it would end up in the capture file.
    std::fflush(stderr);
    // A second descriptor for the real stderr, needed to put it back after the capture.
    const int kept = ::dup(STDERR_FILENO);
    const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Descriptor 2 itself is redirected, so the line is caught whether it is written through stdio
    // or directly.
    ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);
    files_->OpenAtStartUp(bad);
    // Must come before descriptor 2 is restored, or buffered text would go to the real stderr and
    // be missing from the file.
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    ::close(file);
    // The whole content is compared, so a second line on stderr would fail too.
    EXPECT_EQ(testing::ReadFile(said), "Gridlume Synth: " + bad.toStdString() +
                                           ": the number 1e309 (byte 11) is too large\n");
    EXPECT_EQ(CaptureDocument(synth()), before);
    EXPECT_EQ(files_->current_file(), QString());
    // The same report as Ctrl+O gives, once the event loop runs.
    EXPECT_TRUE(reports_.empty());
    // The report is left to the event loop: reports_ is still empty just before this wait and
    // holds one entry after it.
    QTest::qWait(20);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], bad + ": the number 1e309 (byte 11) is too large");
}

// Ctrl+S writes the file that was opened or nothing: a link swapped in since is not followed
// into someone else's file. Save As, where the user names the file, still writes there.
TEST_F(FilesAndRecording, CtrlSAfterALinkWasSwappedRefusesAndSaveAsStillWrites) {
    const QString song = InDir("song.gridlume");
    const QString other = InDir("other.gridlume");
    const QString link = InDir("link.gridlume");
    ASSERT_TRUE(SavePatternFile(song.toStdString(), CaptureDocument(synth())).ok());
    ASSERT_TRUE(WriteFileReplacing(other.toStdString(), "someone else's").ok());
    // The target is relative, and a relative target is resolved from the link's own folder, so the
    // working directory of the test does not matter.
    ASSERT_EQ(::symlink("song.gridlume", link.toStdString().c_str()), 0);
    ASSERT_TRUE(files_->Open(link));
    // symlink() fails on a name that exists, so the old link has to go before the new one can take
    // its name.
    ASSERT_EQ(::unlink(link.toStdString().c_str()), 0);
    ASSERT_EQ(::symlink("other.gridlume", link.toStdString().c_str()), 0);
    // An edit after the swap gives Ctrl+S something to save and lets the unsaved mark show whether
    // it was written.
    synth().pattern().SetValue(StepLane::Tone, 6, 1);

    Chord(&main_window(), Qt::CTRL | Qt::Key_S);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], "cannot save " + link +
                               ": it now leads to another file than the one opened; Save As can "
                               "write there");
    // The other file must be untouched down to its text, not merely still there.
    EXPECT_EQ(testing::ReadFile(other.toStdString()), "someone else's");
    EXPECT_TRUE(files_->has_unsaved_changes());

    // The very path that Ctrl+S just refused; what makes it acceptable now is that it was chosen
    // in answer to Save As.
    chosen_ = link;
    Chord(&main_window(), Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    // Still the one report from Ctrl+S, so this save succeeded without a message.
    EXPECT_EQ(reports_.size(), 1u);
    // Read through the target's own name: finding the edit there shows that Save As wrote through
    // the link and did not replace the link with a new file.
    const Result<PatternDocument> saved = ReadPatternFile(other.toStdString());
    ASSERT_TRUE(saved.ok()) << saved.why();
    EXPECT_EQ(saved->lanes[static_cast<int>(StepLane::Tone)][6], 1);
    EXPECT_FALSE(files_->has_unsaved_changes());
}

TEST_F(FilesAndRecording, APatternFileDroppedOnTheMainWindowOpens) {
    PatternDocument document = CaptureDocument(synth());
    document.step_count = 5;
    const QString path = InDir("dropped.gridlume");
    ASSERT_TRUE(SavePatternFile(path.toStdString(), document).ok());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Both drag events are sent by hand. The enter event is checked as well because in a real drag
    // Qt delivers the drop only to a widget that accepted the enter.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main_window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main_window(), &drop);
    // Runs the event loop before the result is read, so the file need not be opened inside the
    // drop event itself.
    QTest::qWait(20);
    EXPECT_EQ(synth().pattern().step_count(), 5);
    EXPECT_EQ(files_->current_file(), path);
}

// What Exit and the window manager's close (Alt+F4, a taskbar's menu) ask, and what each answer
// does, for work that was never saved, saved and unchanged, and saved and changed since.
struct ExitCase {
    // Also the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // True sends a close event to the main window; false clicks its exit button.
    bool by_window_manager;
    bool saved_first;
    // Whether a step is edited before exiting. It applies to a pattern that was never saved as
    // well.
    bool changed_after;
    // The button pressed on the unsaved-work question; NoButton when none is expected.
    QMessageBox::StandardButton answer;
    // Whether the program is expected to end.
    bool ends;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ExitQuestion : public FilesAndRecording, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestion, AsksAboutUnsavedWorkAndEachAnswerDoesWhatItSays) {
    const ExitCase c = GetParam();
    const QString song = InDir("song.gridlume");
    // Saved before the edit below, so the file holds the old value 10 until something saves the
    // new one.
    if (c.saved_first) ASSERT_TRUE(files_->SaveAs(song));
    if (c.changed_after) synth().pattern().SetValue(StepLane::VOL, 3, 66);
    chosen_ = song;  // where Save puts a pattern that has no name yet
    bool asked_unsaved = false;
    bool asked_plain = false;
    // Must be set up before the window is asked to close, because a modal question holds up the
    // code that opened it until it is answered.
    AnswerNextModal([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Exit Gridlume");
        // The set of buttons tells the two questions apart: Yes and No for the plain one, three
        // buttons for unsaved work.
        if (box->standardButtons() == (QMessageBox::Yes | QMessageBox::No)) {
            asked_plain = true;
            EXPECT_EQ(box->text(), "Exit Gridlume Synth?");
            box->button(QMessageBox::Yes)->click();
            return;
        }
        asked_unsaved = true;
        EXPECT_EQ(box->text(),
                  "The pattern has unsaved changes.\nSave them before Gridlume Synth exits?");
        EXPECT_EQ(box->standardButtons(),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        EXPECT_EQ(box->button(QMessageBox::Discard)->text(), "&Don't Save");
        // Enter saves and Escape cancels, so neither key can discard work.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Save));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
        // NoButton names no button to click. If the question appears although none was expected,
        // Cancel closes it and the checks on asked_unsaved below report the failure.
        box->button(c.answer == QMessageBox::NoButton ? QMessageBox::Cancel : c.answer)->click();
    });
    bool accepted = true;
    if (c.by_window_manager) {
        // sendEvent returns once the event is handled, so the accepted flag then tells whether the
        // window agreed to close.
        QCloseEvent close;
        QApplication::sendEvent(&main_window(), &close);
        accepted = close.isAccepted();
    } else {
        QTest::mouseClick(main_window().findChild<QPushButton*>("cmdexit"), Qt::LeftButton);
    }
    QTest::qWait(50);  // a question nobody expected is answered all the same
    EXPECT_EQ(asked_unsaved, c.answer != QMessageBox::NoButton);
    // Exit asks its plain question when nothing is unsaved; the window manager then asks nothing.
    EXPECT_EQ(asked_plain, !c.by_window_manager && c.answer == QMessageBox::NoButton);
    // A count rather than a flag, so ending the program twice would fail as well.
    EXPECT_EQ(ends_, c.ends ? 1 : 0);
    if (c.by_window_manager) EXPECT_EQ(accepted, c.ends);
    // The file shows what the answer did. Save leaves 66 in it. After an earlier save, any other
    // answer leaves 10: in ExitSavedAndChangedCancel, SaveAs writes 10, the edit makes the step 66
    // and Cancel writes nothing. With neither an earlier save nor Save there must be no file to
    // read.
    const Result<PatternDocument> saved = ReadPatternFile(song.toStdString());
    if (c.answer == QMessageBox::Save || c.saved_first) {
        ASSERT_TRUE(saved.ok()) << saved.why();
        EXPECT_EQ(saved->lanes[static_cast<int>(StepLane::VOL)][3],
                  c.answer == QMessageBox::Save ? 66 : 10);
    } else {
        EXPECT_FALSE(saved.ok()) << "nothing asked for a file";
    }
}

// In these rows NoButton goes with an unchanged pattern, saved or not, and only Cancel keeps the
// program from ending. A new row has to keep both in step with its other fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitQuestion,
    ::testing::Values(
        ExitCase{"ExitNeverSavedAndChangedCancel", false, false, true, QMessageBox::Cancel, false},
        ExitCase{"ExitNeverSavedAndChangedDontSave", false, false, true, QMessageBox::Discard,
                 true},
        ExitCase{"ExitNeverSavedAndChangedSaveAsksForAName", false, false, true, QMessageBox::Save,
                 true},
        ExitCase{"ExitSavedAndUnchanged", false, true, false, QMessageBox::NoButton, true},
        ExitCase{"ExitSavedAndChangedSave", false, true, true, QMessageBox::Save, true},
        ExitCase{"ExitSavedAndChangedCancel", false, true, true, QMessageBox::Cancel, false},
        ExitCase{"CloseNeverSavedAndChangedCancel", true, false, true, QMessageBox::Cancel, false},
        ExitCase{"CloseNeverSavedAndChangedSave", true, false, true, QMessageBox::Save, true},
        ExitCase{"CloseNeverSavedAndUnchanged", true, false, false, QMessageBox::NoButton, true},
        ExitCase{"CloseSavedAndUnchanged", true, true, false, QMessageBox::NoButton, true},
        ExitCase{"CloseSavedAndChangedDontSave", true, true, true, QMessageBox::Discard, true},
        ExitCase{"CloseSavedAndChangedSave", true, true, true, QMessageBox::Save, true}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// The title names the open file and marks unsaved changes; an undo back to what was saved takes
// the mark away again.
TEST_F(FilesAndRecording, TheTitleNamesTheFileAndMarksUnsavedChanges) {
    EXPECT_EQ(main_window().windowTitle(), "Quorvel Gridlume Synth");
    synth().pattern().SetValue(StepLane::Tone, 2, 5);
    EXPECT_EQ(main_window().windowTitle(), "Quorvel Gridlume Synth");  // no file, no name
    ASSERT_TRUE(files_->SaveAs(InDir("song.gridlume")));
    EXPECT_EQ(main_window().windowTitle(), "song.gridlume \u2014 Quorvel Gridlume Synth");
    synth().pattern().SetValue(StepLane::Tone, 2, 6);
    EXPECT_EQ(main_window().windowTitle(), "song.gridlume* \u2014 Quorvel Gridlume Synth");
    // Undo returns step 2 from 6 to the saved 5, so the mark goes although nothing was written.
    ASSERT_TRUE(synth().history().Undo());
    EXPECT_EQ(main_window().windowTitle(), "song.gridlume \u2014 Quorvel Gridlume Synth");
    // Redo brings back the 6 as an unsaved change, which gives Save something to write.
    ASSERT_TRUE(synth().history().Redo());
    ASSERT_TRUE(files_->Save());
    EXPECT_EQ(main_window().windowTitle(), "song.gridlume \u2014 Quorvel Gridlume Synth");
    ASSERT_TRUE(files_->Open(InDir("song.gridlume")));
    EXPECT_EQ(main_window().windowTitle(), "song.gridlume \u2014 Quorvel Gridlume Synth");
}

// A tmpfs of `bytes` mounted on a new folder `path`, unmounted when the object goes. Mounting
// takes root; `failure()` says why it did not happen.
class SmallFileSystem {
  public:
    // Does not throw when a step fails: it keeps the system's reason and leaves mounted_ false, so
    // the caller must check mounted() before using the folder. errno is turned into text at once,
    // before another call can change it.
    SmallFileSystem(std::string path, std::size_t bytes) : path_(std::move(path)) {
        if (::mkdir(path_.c_str(), 0700) != 0) {
            failure_ = std::strerror(errno);
            return;
        }
        // For 16384 bytes this gives "size=16384,mode=0700".
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        // The first argument is only a label, since a tmpfs has no device behind it.
        if (::mount("gridlume-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.c_str()) != 0) {
            failure_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    // A plain unmount fails while a file in it is still open; MNT_DETACH then takes the mount out
    // of the tree at once and lets the kernel finish later. The folder is removed last, because a
    // mount point cannot be removed while it is in use.
    ~SmallFileSystem() {
        if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
        ::rmdir(path_.c_str());
    }
    // A copy would unmount and remove the same folder a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string failure_;
};

// Ctrl+R with the music folder on a real file system that fills up part-way.
TEST_F(FilesAndRecording, OnAFullDiskStopSaysWhatTheFileKeptAndItsHeaderAgrees) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs takes root; the recorder's file size limit test "
                        "covers the same fault without it";
    }
    // As a local it is unmounted when the test body ends, before the fixture's folder that
    // contains it goes.
    const SmallFileSystem music(dir_.path() + "/music", 16 * 1024);
    // Even root may be refused a mount, in a container for example, so this skips the test with
    // the system's reason instead of failing it.
    if (!music.mounted()) GTEST_SKIP() << "no tmpfs could be mounted: " << music.failure();
    recording_->SetFolder(QString::fromStdString(music.path()));
    harness_.Advance(5);  // the output has played, so the ring knows its rate
    Chord(&main_window(), Qt::CTRL | Qt::Key_R);
    ASSERT_TRUE(recording_->recording());
    // A second and a half, in pieces the writer drains as they come, so that none is lost.
    for (int piece = 0; piece < 15; ++piece) {
        // Fifteen pieces of 100 ms add up to the 1.5 s that the message must give as its second
        // figure. The wait after each piece is real time for the writer.
        harness_.Advance(100);
        QTest::qWait(60);
    }
    Chord(&main_window(), Qt::CTRL | Qt::Key_R);
    ASSERT_FALSE(recording_->recording());
    ASSERT_EQ(reports_.size(), 1u);
    const QString message = reports_.front();

    // Captures the seconds kept, the seconds recorded and the file's path. The anchors at both
    // ends mean that extra text, such as a note about lost sound, would fail the match.
    const QRegularExpression form(
        "^Recorded (\\d+\\.\\d) s of (\\d+\\.\\d) s to (.+\\.wav)\\. "
        "Writing stopped early: No space left on device\\.$");
    const QRegularExpressionMatch said = form.match(message);
    ASSERT_TRUE(said.hasMatch()) << message.toStdString();
    const testing::WavCheck check = testing::CheckWav(said.captured(3).toStdString());
    ASSERT_TRUE(check.riff);
    // The size field in a RIFF header leaves out the first 8 bytes, the tag and the field itself:
    // a file of 10,000 bytes would say 9,992.
    EXPECT_EQ(check.riff_size, check.file_size - 8);
    EXPECT_EQ(check.header_frames, check.file_frames) << "the header claims frames not in the file";
    EXPECT_EQ(check.library_frames, check.file_frames);
    // Without this, a file with no sound at all would satisfy the comparisons above with zeros.
    ASSERT_GT(check.file_frames, 0);
    // libsndfile expects the format field to be zero when it opens a file for reading. The file is
    // opened only to learn its sample rate, which stays in info after the close.
    SF_INFO info = {};
    SNDFILE* file = sf_open(said.captured(3).toStdString().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    // The time in the message must follow from the frames really in the file, rounded to one
    // decimal: at 44,100 frames a second, 4,410 frames would read "0.1". The cast keeps the
    // division from dropping the fraction.
    EXPECT_EQ(said.captured(1),
              QString::number(static_cast<double>(check.file_frames) / info.samplerate, 'f', 1));
    EXPECT_EQ(said.captured(2), "1.5");
}

// The dialogs start where the last file was opened or saved, kept from one run to the next; at
// first in the music folder.
TEST_F(FilesAndRecording, TheOpenDialogStartsWhereTheLastFileWas) {
    // The folder is kept in the program's settings, so they are emptied to imitate a first run,
    // and again at the end so that later tests do not inherit this folder.
    ProgramSettings()->clear();
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The music folder counts only if it exists; otherwise the home folder is used.
    EXPECT_EQ(PatternDialogFolder(), QFileInfo(music).isDir() ? music : QDir::homePath());
    ASSERT_TRUE(files_->SaveAs(InDir("song.gridlume")));
    const QString folder = QString::fromStdString(dir_.path());
    EXPECT_EQ(PatternDialogFolder(), folder);
    EXPECT_EQ(ProgramSettings()->value("files/folder").toString(), folder);
    QString shown;
    // The dialog call below blocks, so the timer is set first and fires inside the dialog's own
    // event loop.
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->directory().absolutePath();
        // Cancelling the dialog is what makes the chooser return an empty path.
        dialog->reject();
    });
    // The last argument is false for the open dialog and true for the save dialog.
    EXPECT_EQ(ChoosePatternFile(&main_window(), QString(), false), QString());
    EXPECT_EQ(shown, folder);
    ProgramSettings()->clear();
}

// The real save dialog: a name typed without its suffix still asks before it replaces the file.
TEST_F(FilesAndRecording, SavingOverAFileNamedWithoutItsSuffixAsksFirst) {
    const QString path = InDir("song.gridlume");
    ASSERT_TRUE(files_->SaveAs(path));
    // No comes first and must return nothing; Yes then has to return the full path for the same
    // typed name.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString question;
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // would have no such child.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("song"));
            // Set up before Return is pressed, because the question can open while that key press
            // is being handled.
            AnswerNextModal([&](QMessageBox* box) {
                question = box->text();
                box->button(answer)->click();
            });
            QTest::keyClick(name, Qt::Key_Return);
            // After No the file dialog stays open for another name, so it is cancelled here to let
            // ChoosePatternFile return.
            if (dialog->isVisible()) dialog->reject();
        });
        const QString chosen = ChoosePatternFile(&main_window(), path, true);
        // The question names the full file although only "song" was typed, so the suffix is added
        // before the check for an existing file.
        EXPECT_TRUE(question.contains("song.gridlume already exists")) << question.toStdString();
        EXPECT_EQ(chosen, answer == QMessageBox::Yes ? path : QString());
    }
}

TEST_F(FilesAndRecording, TheLampShowsWhileItRecordsAndStopSaysWhereTheFileWent) {
    auto* lamp = main_window().findChild<QLabel*>("recordingLamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_FALSE(lamp->isVisible());
    harness_.Advance(5);  // the output has played, so the ring knows its rate
    // Start and Stop are called directly here, since their return values carry the texts to check.
    const Status started = recording_->Start();
    ASSERT_TRUE(started.ok()) << started.why();
    EXPECT_TRUE(lamp->isVisible());
    // 500 ms of output is what the message below gives as 0.5 s.
    harness_.Advance(500);
    const QString message = recording_->Stop();
    EXPECT_FALSE(lamp->isVisible());
    // Only the beginning is compared, up to the "gridlume-" that opens the file's name, so the
    // rest of the name is left free.
    EXPECT_TRUE(message.startsWith("Recorded 0.5 s to " + QString::fromStdString(dir_.path()) +
                                   "/gridlume-"))
        << message.toStdString();
    EXPECT_FALSE(message.contains("lost"));

    // This folder is never created. Setting it raises no error; the failure comes from Start, with
    // the system's reason and the folder in its text.
    recording_->SetFolder(InDir("missing"));
    EXPECT_EQ(recording_->Start().why(),
              "The recording could not start: No such file or directory (in " +
                  InDir("missing").toStdString() + ").");
    // A start that failed must not light the lamp.
    EXPECT_FALSE(lamp->isVisible());
}

}  // namespace
}  // namespace gridlume::ui
