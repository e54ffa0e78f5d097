// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/plugin_editor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sound/clock.h"
#include "sound/offline_sound_device.h"
#include "synth/document_messages.h"
#include "synth/synth.h"
#include "synth/window_frames.h"
#include "ui/windows/pattern_file_actions.h"
#include "ui/windows/window_set.h"

namespace gridlume::ui {

namespace {

// The model's edits go when the event loop next turns: the many edits of one event (a file,
// "new", a preset) cross in one write, and nothing waits longer.
constexpr int kSendEveryMs = 0;

// The pen's own edits: a press, a release, and the one value each move writes while the pen is
// down. Each is heard only once it has crossed, and a turn of the event loop would first repaint
// and wait for the X server.
bool FromThePen(const EngineMessage& message, Synth& model) {
    using Kind = EngineMessage::Kind;
    return message.kind == Kind::PenPress || message.kind == Kind::PenRelease ||
           (message.kind == Kind::SetLane && model.board().pendown());
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// The model's side of the socket: what the windows edit goes out, what the instrument says
// comes in, without the one echoing the other.
class InstrumentLink {
  public:
    InstrumentLink(Synth& model, int fd) : model_(model), fd_(fd) {
        const auto send = [this](const EngineMessage& message) {
            if (applying_) return;
            pending_.push_back(PackMessage(message));
            // From inside the pointer event, before Qt goes on with it; what waited goes along.
            if (FromThePen(message, model_)) {
                SendPending();
            } else if (!send_timer_.isActive()) {
                send_timer_.start(kSendEveryMs);
            }
        };
        ConnectModelMessages(model, send);
        // The instrument keeps the slots for the session, so they cross as well.
        ConnectPresetMessages(model, send);
        send_timer_.setSingleShot(true);
        QObject::connect(&send_timer_, &QTimer::timeout, [this] { SendPending(); });
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Receive(); });
    }

    // Called with false when the host hides the windows and true when it shows them again.
    void OnShown(std::function<void(bool)> shown) { shown_ = std::move(shown); }

    bool Send(WindowFrame kind, const void* payload, std::uint32_t bytes) {
        std::string frame;
        AppendWindowFrame(frame, kind, payload, bytes);
        return WriteAll(fd_, frame) || (Lost(), false);
    }

  private:
    void SendPending() {
        if (pending_.empty()) return;
        Send(WindowFrame::Edits, pending_.data(),
             static_cast<std::uint32_t>(pending_.size() * sizeof(std::uint64_t)));
        pending_.clear();
    }

    void Receive() {
        std::array<char, 65536> chunk;
        const ssize_t got = read(fd_, chunk.data(), chunk.size());
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            Lost();
            return;
        }
        if (got > 0) reader_.Feed(chunk.data(), static_cast<std::size_t>(got));
        WindowFrame kind{};
        std::string payload;
        while (reader_.Next(kind, payload)) Act(kind, payload);
        if (reader_.broken()) Lost();
    }

    void Act(WindowFrame kind, const std::string& payload) {
        // What the instrument says is neither sent back nor a step of the window's undo.
        applying_ = true;
        model_.history().SetRecording(false);
        switch (kind) {
            case WindowFrame::Edits: {
                std::vector<std::uint64_t> words(payload.size() / sizeof(std::uint64_t));
                std::memcpy(words.data(), payload.data(), words.size() * sizeof(std::uint64_t));
                ApplyMessages(model_, words.data(), words.size());
                break;
            }
            case WindowFrame::Shown:
                if (payload.size() >= 6 * sizeof(std::int32_t)) {
                    std::int32_t values[6];
                    std::memcpy(values, payload.data(), sizeof values);
                    view_.stepno = static_cast<std::int16_t>(values[0]);
                    view_.lit = static_cast<std::uint32_t>(values[1]);
                    view_.markers = static_cast<std::uint32_t>(values[2]);
                    view_.shape1 = static_cast<std::int16_t>(values[3]);
                    view_.shape2 = static_cast<std::int16_t>(values[4]);
                    ShowView(model_, view_);
                    // In Host mode the host's transport lights the lamp.
                    const bool playing = values[5] != 0;
                    if (model_.transport().lamp_on() != playing) {
                        playing ? model_.transport().Play() : model_.transport().Stop();
                    }
                }
                break;
            case WindowFrame::Meters:
                if (payload.size() == sizeof(MeterFrame)) {
                    std::memcpy(static_cast<void*>(&view_.meters), payload.data(),
                                sizeof(MeterFrame));
                    ShowView(model_, view_);
                }
                break;
            case WindowFrame::Show:
            case WindowFrame::Hide:
                if (shown_) shown_(kind == WindowFrame::Show);
                break;
            default:
                break;
        }
        model_.history().SetRecording(true);
        applying_ = false;
    }

    void Lost() {
        notifier_->setEnabled(false);
        // exit, not quit: quit asks every window to close first, and the host's window, which
        // the main window hangs in, is not ours to close.
        QCoreApplication::exit(0);
    }

    Synth& model_;
    int fd_;
    bool applying_ = false;
    std::vector<std::uint64_t> pending_;
    QTimer send_timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    WindowFrameReader reader_;
    EngineView view_{};
    std::function<void(bool)> shown_;
};

}  // namespace

int RunPluginEditor(int argc, char** argv, int fd, std::uintptr_t parent) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto fail = [fd](const std::string& why) {
        std::string frame;
        AppendWindowFrame(frame, WindowFrame::Failed, why.data(),
                          static_cast<std::uint32_t>(why.size()));
        WriteAll(fd, frame);
        return 1;
    };

    // The model plays nothing: the instrument in the host does. Its device only takes the tables.
    OfflineSoundDevice device;
    ManualClock clock;
    Synth synth(device, clock);
    if (const Status started = synth.StartUp(); !started.ok()) return fail(started.why());

    WindowSet windows(synth);
    MainWindow& main_window = windows.main_window();
    // Opening and saving pattern files work as in the program; the session keeps the document,
    // so closing the window asks nothing.
    new PatternFileActions(synth, main_window);
    main_window.SetExitQuestion([] { return true; });
    main_window.SetCloseQuestion([] { return true; });
    main_window.SetEndProgram([] { QCoreApplication::exit(0); });

    InstrumentLink link(synth, fd);
    // Hidden by the host, every window goes; shown again, those that were open come back.
    std::vector<QWidget*> hidden;
    link.OnShown([&](bool shown) {
        if (!shown) {
            std::vector<QWidget*> all = windows.PlacedWindows();
            all.push_back(&windows.user_guide());
            hidden.clear();
            // The main window last, so that each of its tool windows is still seen as open.
            for (auto window = all.rbegin(); window != all.rend(); ++window) {
                if ((*window)->isVisible()) {
                    hidden.push_back(*window);
                    (*window)->hide();
                }
            }
            return;
        }
        if (hidden.empty()) hidden.push_back(&main_window);
        for (QWidget* window : hidden) {
            window->show();
            window->raise();
        }
        hidden.clear();
    });
    if (parent != 0) {
        // Inside another process's window, Qt asks the X server for every point it maps to the
        // screen, and it maps twice to pass each pointer event from the main window down to the
        // widget under it. The board, as an X window of its own, gets its events directly, and a
        // stroke waits for no answer.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        if (auto* board = main_window.findChild<QWidget*>(QStringLiteral("Picdraw"))) {
            board->setAttribute(Qt::WA_NativeWindow);
        }
        QWindow* host = QWindow::fromWinId(static_cast<WId>(parent));
        if (host == nullptr)
            return fail("the host's window " + std::to_string(parent) + " is gone");
        main_window.winId();
        main_window.windowHandle()->setParent(host);
        main_window.move(0, 0);
    }
    main_window.show();
    main_window.ApplyOuterWidth();
    const std::uint32_t ready[3] = {static_cast<std::uint32_t>(main_window.winId()),
                                    static_cast<std::uint32_t>(main_window.width()),
                                    static_cast<std::uint32_t>(main_window.height())};
    if (!link.Send(WindowFrame::Ready, ready, sizeof ready)) return 1;
    const int code = QApplication::exec();
    synth.Shutdown();
    return code;
}

}  // namespace gridlume::ui
