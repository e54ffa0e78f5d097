// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gridlume::testing {

// The address of no D-Bus bus: nothing can be made beneath /dev/null, so a client given it
// connects nowhere, at once, and does not go looking for a bus elsewhere either.
inline constexpr const char* kNoBus = "unix:path=/dev/null/no-bus";

// A temporary folder that is removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A child process in a process group of its own, killed with its group when the object goes,
// so that a failing check never leaves a server behind. `extra_env` entries NAME=VALUE set or
// replace a variable of this process's environment; a bare NAME removes it. The variables that
// lead to the servers of a desktop session (the session bus, the display, the runtime folder,
// the sound servers' settings) are not passed on unless named, and the session bus is no bus.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const std::string& output_path);
    // Takes charge of a process already started in a group of its own.
    explicit Child(pid_t adopted) : pid_(adopted) {}
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the child has ended, or empty when it is still running at the
    // deadline. A child ended by a signal reports 128 + the signal.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL if it does not end within `grace`.
    void Stop(std::chrono::milliseconds grace = std::chrono::seconds(1));

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end and returns its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env = {});
// The same with a bound other than 30 s, for the slow tools (packaging, its checkers). A command
// still running at the bound is stopped and reports status -1.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env, std::chrono::seconds timeout);

std::string ReadFile(const std::string& path);

// A keyboard layout as the XKB components that make it, e.g. "evdev+aliases(azerty)" and
// "pc+fr+inet(evdev)" for French.
struct XkbLayout {
    std::string keycodes;
    std::string symbols;
};

// An X display of our own. It stays as it is when its last client leaves, unless it is asked
// to reset then, as a bare X server does by default.
class PrivateDisplay {
  public:
    enum class WhenLastClientLeaves { Stay, Reset };
    // `layout`: the keyboard layout the server starts with; the server's own US one when empty.
    explicit PrivateDisplay(const std::optional<XkbLayout>& layout = std::nullopt,
                            WhenLastClientLeaves last = WhenLastClientLeaves::Stay);
    const std::string& name() const { return name_; }  // e.g. ":57"
    std::string Env() const { return "DISPLAY=" + name_; }
    // The X server's process, for measuring what drawing costs it.
    pid_t server_pid() const { return server_ ? server_->pid() : -1; }

  private:
    TempDir dir_;
    std::string name_;
    std::optional<Child> server_;
};

// Openbox managing a private display, with its default settings (Alt+F4 closes the active
// window) and a home of its own, so that neither the user's settings nor their session reach it.
// Stopped by its process when the object goes.
class PrivateWindowManager {
  public:
    explicit PrivateWindowManager(const PrivateDisplay& display);
    // True once it manages the display: it has named itself on the root window.
    bool ready() const { return ready_; }

  private:
    TempDir dir_;
    std::optional<Child> server_;
    bool ready_ = false;
};

// Which server answers a PulseAudio client: a stock PulseAudio, or PipeWire with its PulseAudio
// service and WirePlumber as its session manager (each a process of its own).
enum class SoundServer { PulseAudio, PipeWire };

// "pulseaudio" or "pipewire", as GRIDLUME_TEST_SOUND_SERVER names it; PulseAudio when unset.
SoundServer SoundServerFromEnvironment();

// A sound server of our own with one null sink, reached through its own socket (and, for
// PipeWire, its own runtime folder, which PipeWire's native clients such as SDL2's PipeWire
// output find through ClientEnv).
class PrivatePulse {
  public:
    explicit PrivatePulse(SoundServer kind = SoundServer::PulseAudio);
    ~PrivatePulse();
    bool ready() const { return ready_; }
    // Environment that points a client at this server and nowhere else.
    std::vector<std::string> ClientEnv() const;
    // Points this process's own sound clients (SDL's PulseAudio output) at this server, and
    // off the session bus.
    void UseInThisProcess() const;
    std::string monitor() const { return "gridlume_test_sink.monitor"; }
    // Ends the server, as a sound server that stops under a running program does.
    void Kill();
    // Stops and resumes the server (SIGSTOP, SIGCONT), as a server that hangs does.
    void Freeze();
    void Thaw();
    // Starts a new server on the same socket after Kill, as a user restarting it does; true
    // once it answers.
    bool Restart();
    // The server's process, for those who must change its scheduling; -1 when not running.
    // For PipeWire, the one that runs the graph.
    pid_t pid() const;
    SoundServer kind() const { return kind_; }
    // The end of the server's own log (PipeWire's PulseAudio service's), for a failure message.
    std::string LogTail() const;

  private:
    void Start();
    void StartPipeWire();
    std::string SocketPath() const;

    SoundServer kind_;
    TempDir dir_;
    std::optional<Child> server_;
    // PipeWire's PulseAudio service and session manager, stopped before the server.
    std::optional<Child> pulse_service_;
    std::optional<Child> session_manager_;
    bool ready_ = false;
};

// Records the null sink's monitor with parec, as signed 16-bit mono at `rate`.
class MonitorRecording {
  public:
    MonitorRecording(const PrivatePulse& pulse, int rate);
    // Stops recording and returns the samples.
    std::vector<std::int16_t> Finish();

  private:
    TempDir dir_;
    std::string raw_path_;
    std::optional<Child> parec_;
};

// A JACK server of our own on the dummy driver, under a server name no other running test or
// benchmark on the machine holds.
class PrivateJack {
  public:
    explicit PrivateJack(int rate = 44100, int period = 256);
    ~PrivateJack();
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }
    // Environment that points a client at this server, and forbids it to start one.
    std::vector<std::string> ClientEnv() const;
    // Points this process's own JACK clients at this server, and off the session bus.
    void UseInThisProcess() const;
    // Ends the server, as a server that stops under a running program does.
    void Kill();
    // Starts a new server under the same name after Kill, as a user restarting it does; true
    // once it answers.
    bool Restart();
    // Stops and resumes the server (SIGSTOP, SIGCONT), as a server that hangs does.
    void Freeze();
    void Thaw();

  private:
    void Start();

    std::string name_;
    int name_lock_ = -1;  // held while the name is ours
    int rate_;
    int period_;
    TempDir dir_;
    std::optional<Child> server_;
    bool ready_ = false;
};

void SleepMs(int ms);

// User and system time of a process, all its threads, in seconds; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t pid);
// Voluntary and involuntary context switches of one thread of `pid` so far: each one is a
// wake-up or a preemption.
std::uint64_t ContextSwitches(pid_t pid, pid_t tid);

}  // namespace gridlume::testing
