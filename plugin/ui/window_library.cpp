// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's window as the host loads it: an X11 UI whose windows run in a process of their
// own (the gridlume program in its editor mode), embedded into the host's parent window and
// talking to this library over a socket. The host's process never loads Qt 6, so a host built on
// GTK or on another Qt cannot meet a second toolkit in its own address space.
// This library talks to the instrument only through its ports: edits go out on the control port,
// and the notify port's documents and views come in through port_event.
#include <dlfcn.h>
#include <fcntl.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugin/instrument.h"
#include "plugin/uris.h"
#include "synth/window_frames.h"

extern char** environ;

namespace gridlume {
namespace {

#define GRIDLUME_LV2_UI_URI GRIDLUME_LV2_PREFIX "window"

// Long enough for Qt's start on a loaded machine or under a sanitizer.
constexpr int kOpenTimeoutMs = 15000;
// Messages per atom sent to the instrument: well inside its control port's buffer.
constexpr std::size_t kWordsPerAtom = 512;
constexpr std::uint32_t kControlPort = static_cast<std::uint32_t>(PluginPort::Control);
constexpr std::uint32_t kNotifyPort = static_cast<std::uint32_t>(PluginPort::Notify);

// The host's main loop, when it is GLib's (GTK hosts, Qt hosts on GLib's dispatcher, Ardour):
// the window's edits are passed on as soon as they arrive instead of at the host's next idle
// call, which GTK hosts make only 30 times a second. Looked up in the host's process rather than
// linked, so that a host without GLib loads nothing more and keeps the idle path.
class HostMainLoop {
  public:
    using Callback = int (*)(int fd, unsigned condition, void* data);
    HostMainLoop() {
        add_ = reinterpret_cast<AddFd>(dlsym(RTLD_DEFAULT, "g_unix_fd_add"));
        remove_ = reinterpret_cast<Remove>(dlsym(RTLD_DEFAULT, "g_source_remove"));
    }
    // A watch of `fd` on the default main context; 0 when there is no GLib.
    unsigned Watch(int fd, Callback callback, void* data) const {
        if (add_ == nullptr || remove_ == nullptr) return 0;
        constexpr unsigned kInHupErr = 1 | 16 | 8;  // G_IO_IN | G_IO_HUP | G_IO_ERR
        return add_(fd, kInHupErr, callback, data);
    }
    void Unwatch(unsigned id) const {
        if (id != 0) remove_(id);
    }

  private:
    using AddFd = unsigned (*)(int, unsigned, Callback, void*);
    using Remove = int (*)(unsigned);
    AddFd add_ = nullptr;
    Remove remove_ = nullptr;
};

constexpr const char* kNoEditor = "the gridlume program was not found beside the bundle";

std::int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

class Window {
  public:
    Window(LV2_URID_Map* map, LV2_Log_Log* log, LV2UI_Write_Function write,
           LV2UI_Controller controller, LV2UI_Resize* resize)
        : map_(map),
          uris_(map),
          write_(write),
          controller_(controller),
          resize_(resize),
          ui_thread_(pthread_self()) {
        lv2_log_logger_init(&logger_, map, log);
        lv2_atom_forge_init(&forge_, map);
    }
    ~Window() { Close(); }

    // Starts the window's process and waits for its window; on failure says why in one line.
    bool Open(const std::string& bundle, std::uintptr_t parent, LV2UI_Widget* widget) {
        bundle_ = bundle;
        parent_ = parent;
        window_id_ = 0;
        reader_ = WindowFrameReader();
        out_.clear();
        failure_.clear();
        const std::string editor = FindEditor(bundle);
        if (editor.empty()) return Fail(kNoEditor);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return Fail(std::string("no socket for the window: ") + std::strerror(errno));
        }
        fd_ = pair[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 leaves the copy open across exec, unlike the socket itself.
        posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
        // Nothing else of the host's (its sound server's sockets, its own pipes) goes along.
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        const std::string fd_text = "3";
        const std::string parent_text = std::to_string(parent);
        std::vector<char*> argv = {
            const_cast<char*>(editor.c_str()), const_cast<char*>("--lv2-editor"),
            const_cast<char*>(fd_text.c_str()), const_cast<char*>(parent_text.c_str()), nullptr};
        const int spawned =
            posix_spawn(&pid_, editor.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        if (spawned != 0) {
            pid_ = -1;
            return Fail(editor + " could not be started: " + std::strerror(spawned));
        }
        const std::int64_t deadline = NowMs() + kOpenTimeoutMs;
        while (window_id_ == 0) {
            const std::int64_t left = deadline - NowMs();
            if (left <= 0) return Fail("the window did not open within 15 seconds");
            pollfd wait = {fd_, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
                return Fail(std::string("the window's socket failed: ") + std::strerror(errno));
            }
            if (!ReadAvailable()) {
                return Fail(failure_.empty() ? "the window's process ended before its window opened"
                                             : failure_);
            }
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window_id_));
        if (resize_ != nullptr) resize_->ui_resize(resize_->handle, width_, height_);
        AskForDocument();
        watch_ = main_loop_.Watch(fd_, &Window::Readable, this);
        return true;
    }

    // The host's show and hide, for a window of its own on the desktop. A window closed by the
    // user has ended its process; showing it again starts another.
    int Show() {
        if (fd_ < 0) {
            LV2UI_Widget widget = nullptr;
            return Open(bundle_, parent_, &widget) ? 0 : 1;
        }
        AppendWindowFrame(out_, WindowFrame::Show, nullptr, 0);
        Flush();
        return 0;
    }
    int Hide() {
        if (fd_ >= 0) {
            AppendWindowFrame(out_, WindowFrame::Hide, nullptr, 0);
            Flush();
        }
        return 0;
    }

    void PortEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
        if (port != kNotifyPort || format != uris_.atom_eventTransfer || size < sizeof(LV2_Atom))
            return;
        const auto* atom = static_cast<const LV2_Atom*>(buffer);
        if (atom->type != uris_.atom_Object && atom->type != uris_.atom_Blank) return;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
        if (object->body.otype == uris_.edits) {
            const LV2_Atom* messages = nullptr;
            lv2_atom_object_get(object, uris_.messages, &messages, 0);
            if (const auto* vector = VectorOf(messages, uris_.atom_Long, 8)) {
                AppendWindowFrame(out_, WindowFrame::Edits, vector + 1,
                                  vector->atom.size - sizeof(LV2_Atom_Vector_Body));
            }
        } else if (object->body.otype == uris_.view) {
            const LV2_Atom* shown = nullptr;
            const LV2_Atom* meters = nullptr;
            lv2_atom_object_get(object, uris_.shown, &shown, uris_.meters, &meters, 0);
            if (const auto* vector = VectorOf(shown, uris_.atom_Int, 4)) {
                AppendWindowFrame(out_, WindowFrame::Shown, vector + 1,
                                  vector->atom.size - sizeof(LV2_Atom_Vector_Body));
            }
            if (meters != nullptr && meters->type == uris_.atom_Chunk) {
                AppendWindowFrame(out_, WindowFrame::Meters, meters + 1, meters->size);
            }
        }
        Flush();
    }

    // The host's idle call: passes on what either side said. Non-zero asks the host to close the
    // window, as when its process has ended.
    int Idle() {
        if (fd_ < 0) return 1;
        Flush();
        if (!ReadAvailable()) {
            Close();
            return 1;
        }
        return 0;
    }

    void Close() {
        main_loop_.Unwatch(watch_);
        watch_ = 0;
        if (fd_ >= 0) {
            // The window's process ends when it sees its socket close.
            close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            if (!Reaped(1000)) {
                kill(pid_, SIGTERM);
                if (!Reaped(1000)) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                }
            }
            pid_ = -1;
        }
    }

  private:
    // The host's main loop saw the window's socket readable: its edits go to the instrument now.
    static int Readable(int, unsigned, void* data) {
        auto* self = static_cast<Window*>(data);
        // Only on the thread the host calls the window on; a main loop run by another thread
        // leaves the window to the idle calls.
        if (!pthread_equal(pthread_self(), self->ui_thread_) || !self->ReadAvailable()) {
            // An ended window is closed by the next idle call, which tells the host.
            self->watch_ = 0;
            return 0;  // G_SOURCE_REMOVE
        }
        return 1;  // G_SOURCE_CONTINUE
    }

    static const LV2_Atom_Vector* VectorOf(const LV2_Atom* atom, LV2_URID child_type,
                                           std::uint32_t child_size) {
        if (atom == nullptr || atom->size < sizeof(LV2_Atom_Vector_Body)) return nullptr;
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(atom);
        if (vector->body.child_type != child_type || vector->body.child_size != child_size)
            return nullptr;
        return vector;
    }

  public:
    // The gridlume program the window runs in, or nothing when there is none to run.
    static std::string FindEditor(const std::string& bundle) {
        if (const char* chosen = std::getenv("GRIDLUME_EDITOR"); chosen != nullptr && *chosen) {
            return access(chosen, X_OK) == 0 ? chosen : std::string();
        }
        // Installed: <prefix>/lib/lv2/gridlume.lv2/ beside <prefix>/bin/gridlume. Built:
        // <build>/lv2/gridlume.lv2/ beside <build>/ui/gridlume.
        for (const char* relative : {"../../../bin/gridlume", "../../ui/gridlume"}) {
            std::string path = bundle;
            if (!path.empty() && path.back() != '/') path += '/';
            path += relative;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

  private:
    bool Fail(const std::string& why) {
        lv2_log_error(&logger_, "Gridlume Synth: the plugin's window could not open: %s\n",
                      why.c_str());
        Close();
        return false;
    }

    bool Reaped(int within_ms) {
        const std::int64_t deadline = NowMs() + within_ms;
        do {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            usleep(10000);
        } while (NowMs() < deadline);
        return false;
    }

    // Reads what has arrived and acts on every whole frame; false once the other end is gone.
    bool ReadAvailable() {
        std::array<char, 65536> chunk;
        for (;;) {
            pollfd ready = {fd_, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) break;
            const ssize_t got = read(fd_, chunk.data(), chunk.size());
            if (got == 0) return false;
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) break;
                return false;
            }
            reader_.Feed(chunk.data(), static_cast<std::size_t>(got));
        }
        WindowFrame kind{};
        std::string payload;
        while (reader_.Next(kind, payload)) Act(kind, payload);
        // The window sends each of the pen's edits as it is made; those that arrived together
        // reach the instrument as one atom rather than one each.
        if (!edits_.empty()) SendEdits(edits_);
        edits_.clear();
        return !reader_.broken();
    }

    void Act(WindowFrame kind, const std::string& payload) {
        switch (kind) {
            case WindowFrame::Ready:
                if (payload.size() >= 12) {
                    std::uint32_t values[3];
                    std::memcpy(values, payload.data(), sizeof values);
                    window_id_ = values[0];
                    width_ = static_cast<int>(values[1]);
                    height_ = static_cast<int>(values[2]);
                }
                break;
            case WindowFrame::Resize:
                if (payload.size() >= 8 && resize_ != nullptr) {
                    std::int32_t values[2];
                    std::memcpy(values, payload.data(), sizeof values);
                    resize_->ui_resize(resize_->handle, values[0], values[1]);
                }
                break;
            case WindowFrame::Edits:
                // Whole words only, so that a short frame cannot shift those after it.
                edits_.append(payload, 0, payload.size() / 8 * 8);
                break;
            case WindowFrame::Failed:
                failure_ = payload;
                break;
            default:
                break;
        }
    }

    void SendEdits(const std::string& payload) {
        const std::size_t words = payload.size() / 8;
        for (std::size_t first = 0; first < words; first += kWordsPerAtom) {
            const std::size_t count = std::min(kWordsPerAtom, words - first);
            std::vector<std::uint8_t> buffer(count * 8 + 256);
            lv2_atom_forge_set_buffer(&forge_, buffer.data(), buffer.size());
            LV2_Atom_Forge_Frame frame{};
            const LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&forge_, &frame, 0, uris_.edits);
            lv2_atom_forge_key(&forge_, uris_.messages);
            lv2_atom_forge_vector(&forge_, 8, uris_.atom_Long, static_cast<std::uint32_t>(count),
                                  payload.data() + first * 8);
            lv2_atom_forge_pop(&forge_, &frame);
            const auto* atom = lv2_atom_forge_deref(&forge_, ref);
            write_(controller_, kControlPort, lv2_atom_total_size(atom), uris_.atom_eventTransfer,
                   atom);
        }
    }

    void AskForDocument() {
        std::array<std::uint8_t, 256> buffer{};
        lv2_atom_forge_set_buffer(&forge_, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame{};
        const LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&forge_, &frame, 0, uris_.patch_Get);
        lv2_atom_forge_key(&forge_, uris_.patch_property);
        lv2_atom_forge_urid(&forge_, uris_.document);
        lv2_atom_forge_pop(&forge_, &frame);
        const auto* atom = lv2_atom_forge_deref(&forge_, ref);
        write_(controller_, kControlPort, lv2_atom_total_size(atom), uris_.atom_eventTransfer,
               atom);
    }

    // Writes what waits for the window without ever blocking the host's thread; what the socket
    // cannot take now goes at the next idle call.
    void Flush() {
        while (fd_ >= 0 && !out_.empty()) {
            const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent <= 0) {
                if (sent < 0 && errno == EINTR) continue;
                break;
            }
            out_.erase(0, static_cast<std::size_t>(sent));
        }
        // A window that has stopped reading must not make the host's memory grow: views are
        // worth nothing late, so a backlog is dropped and the whole document asked for again.
        if (out_.size() > 8 * kMaxWindowFrameBytes) {
            out_.clear();
            AskForDocument();
        }
    }

    LV2_URID_Map* map_;
    Uris uris_;
    LV2_Log_Logger logger_{};
    LV2_Atom_Forge forge_{};
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    LV2UI_Resize* resize_;
    pthread_t ui_thread_;
    HostMainLoop main_loop_;
    unsigned watch_ = 0;
    std::string bundle_;
    std::uintptr_t parent_ = 0;
    pid_t pid_ = -1;
    int fd_ = -1;
    WindowFrameReader reader_;
    std::string out_;
    std::string edits_;  // what the frames read in one go carried for the instrument
    std::string failure_;
    std::uint32_t window_id_ = 0;
    int width_ = 0;
    int height_ = 0;
};

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char* bundle_path,
                         LV2UI_Write_Function write_function, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    LV2UI_Resize* resize = nullptr;
    std::uintptr_t parent = 0;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const char* uri = features[i]->URI;
        if (std::strcmp(uri, LV2_URID__map) == 0) {
            map = static_cast<LV2_URID_Map*>(features[i]->data);
        } else if (std::strcmp(uri, LV2_LOG__log) == 0) {
            log = static_cast<LV2_Log_Log*>(features[i]->data);
        } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
            resize = static_cast<LV2UI_Resize*>(features[i]->data);
        } else if (std::strcmp(uri, LV2_UI__parent) == 0) {
            parent = reinterpret_cast<std::uintptr_t>(features[i]->data);
        }
    }
    if (map == nullptr) {
        LV2_Log_Logger logger{};
        lv2_log_logger_init(&logger, nullptr, log);
        lv2_log_error(&logger,
                      "Gridlume Synth: the plugin's window could not open: the host "
                      "offers no URID map\n");
        return nullptr;
    }
    auto* window = new (std::nothrow) Window(map, log, write_function, controller, resize);
    if (window == nullptr) return nullptr;
    if (!window->Open(bundle_path != nullptr ? bundle_path : "", parent, widget)) {
        delete window;
        return nullptr;
    }
    return window;
}

void Cleanup(LV2UI_Handle handle) {
    delete static_cast<Window*>(handle);
}

void PortEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
    static_cast<Window*>(handle)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle) {
    return static_cast<Window*>(handle)->Idle();
}

int Show(LV2UI_Handle handle) {
    return static_cast<Window*>(handle)->Show();
}

int Hide(LV2UI_Handle handle) {
    return static_cast<Window*>(handle)->Hide();
}

const LV2UI_Idle_Interface kIdle = {Idle};
const LV2UI_Show_Interface kShow = {Show, Hide};

const void* ExtensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {GRIDLUME_LV2_UI_URI, Instantiate, Cleanup, PortEvent,
                                      ExtensionData};

}  // namespace
}  // namespace gridlume

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    if (index != 0) return nullptr;
    // Without the program there can be no window. Said here, before a host has made anything to
    // hold the window in, the host shows its own controls instead; a host that has already made
    // its holder and then meets a failed instantiate may not survive it (jalv.qt5 1.6.8 does not).
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&lv2ui_descriptor), &self) != 0 &&
        self.dli_fname != nullptr) {
        std::string bundle = self.dli_fname;
        bundle.erase(bundle.find_last_of('/') + 1);
        if (gridlume::Window::FindEditor(bundle).empty()) {
            std::fprintf(stderr, "Gridlume Synth: the plugin's window could not open: %s\n",
                         gridlume::kNoEditor);
            return nullptr;
        }
    }
    return &gridlume::kDescriptor;
}
