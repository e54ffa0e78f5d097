// SPDX-License-Identifier: GPL-3.0-or-later
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace gridlume::testing {

namespace {

// The variables by which a process finds the servers of the session it was started in: its
// buses, its display, the runtime folder that holds their sockets, and the sound servers' own
// settings. A desktop sets them; a bare machine has none.
bool FindsTheSessionsServers(const std::string& key) {
    static const char* const kNames[] = {
        "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",         "WAYLAND_DISPLAY", "XAUTHORITY",
        "QT_QPA_PLATFORM",          "XDG_RUNTIME_DIR", "SDL_AUDIODRIVER"};
    static const char* const kPrefixes[] = {"PULSE_", "JACK_", "PIPEWIRE_"};
    for (const char* name : kNames) {
        if (key == name) return true;
    }
    for (const char* prefix : kPrefixes) {
        if (key.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string Key(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    // A child of a test meets the user's servers only through what the test hands it: what this
    // process took from a desktop session is left out, so a child sees what it would see on a
    // bare machine, and parallel tests beside a desktop's own servers neither find nor disturb
    // them.
    const auto named = [&extra](const std::string& key) {
        for (const std::string& e : extra) {
            if (Key(e) == key) return true;
        }
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string key = Key(variable);
        if (!named(key) && !FindsTheSessionsServers(key)) merged.push_back(variable);
    }
    // Unset, libdbus would look for a bus in the runtime folder and then launch one on the
    // display; the address of no bus keeps the child off every session bus.
    if (!named("DBUS_SESSION_BUS_ADDRESS")) {
        merged.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + kNoBus);
    }
    // A bare NAME only removes the variable.
    for (const std::string& e : extra) {
        if (e.find('=') != std::string::npos) merged.push_back(e);
    }
    return merged;
}

// This process's own clients (SDL2, Qt) reach the session bus too, when there is one.
void LeaveTheSessionBus() {
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env,
            const std::string& output_path, int extra_fd) {
    std::vector<std::string> env = MergedEnvironment(extra_env);
    std::vector<char*> argv_pointers = Pointers(argv);
    std::vector<char*> env_pointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = output_path.empty() ? "/dev/null" : output_path;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_USEVFORK);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv_pointers[0], &actions, &attributes,
                                   argv_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Every JACK process of a user, server or client, joins one Berkeley DB environment for JACK's
// metadata, in /dev/shm/jack_db-<uid>; a server that ends cleanly removes its region files. A
// process killed while it made them leaves regions that nobody can join: from then on every JACK
// process of the user waits 18 s on them before going on without, and each test that starts a
// server timed out. Regions that no process has mapped hold nothing anyone uses, the database
// file beside them keeping the metadata, so they are removed then, as a clean end would have;
// while any process maps them they are left alone.
void RemoveUnusedJackMetadataRegions() {
    const std::string folder = "/dev/shm/jack_db-" + std::to_string(getuid());
    if (!std::filesystem::exists(folder + "/__db.001")) return;
    const int lock =
        open(("/tmp/gridlume-test-jack-" + std::to_string(getuid()) + "-metadata.lock").c_str(),
             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return;
    if (flock(lock, LOCK_EX) == 0) {
        std::error_code ignored;
        bool mapped = false;
        for (const auto& process : std::filesystem::directory_iterator("/proc", ignored)) {
            std::ifstream maps(process.path() / "maps");
            for (std::string line; !mapped && std::getline(maps, line);) {
                mapped = line.find(folder + "/") != std::string::npos;
            }
            if (mapped) break;
        }
        if (!mapped) {
            for (const char* region : {"/__db.001", "/__db.002", "/__db.003"}) {
                std::filesystem::remove(folder + region, ignored);
            }
        }
    }
    close(lock);
}

}  // namespace

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double ProcessCpuSeconds(pid_t pid) {
    if (pid <= 0) return 0.0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are plain numbers.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint64_t ContextSwitches(pid_t pid, pid_t tid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                         "/status");
    std::uint64_t switches = 0;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t count = 0;
        if (fields >> name >> count &&
            (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:")) {
            switches += count;
        }
    }
    return switches;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gridlume-test-XXXXXX").string();
    // mkdtemp makes it private (0700), as a runtime folder must be.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& output_path)
    : pid_(Spawn(argv, extra_env, output_path, -1)) {}

Child::~Child() {
    Stop();
}

bool Child::running() {
    return !Wait(std::chrono::milliseconds(0)).has_value();
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = DecodeStatus(status);
            // Whatever the child left in its group goes with it.
            kill(-pid_, SIGKILL);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        SleepMs(10);
    }
}

void Child::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGTERM);
    if (!Wait(grace)) {
        kill(-pid_, SIGKILL);
        Wait(std::chrono::milliseconds(5000));
    }
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env) {
    return RunCommand(argv, extra_env, std::chrono::seconds(30));
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env, std::chrono::seconds timeout) {
    TempDir dir;
    const std::string output = dir.path() + "/output";
    Child child(argv, extra_env, output);
    CommandResult result;
    result.status = child.Wait(timeout).value_or(-1);
    result.output = ReadFile(output);
    return result;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

PrivateDisplay::PrivateDisplay(const std::optional<XkbLayout>& layout, WhenLastClientLeaves last) {
    // -displayfd lets the server pick a free display number and tell us which.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {"Xvfb", "-displayfd",   "3",         "-screen",
                                     "0",    "1600x1200x24", "-nolisten", "tcp"};
    if (last == WhenLastClientLeaves::Stay) argv.push_back("-noreset");
    if (layout) {
        // Debian 12's Xvfb (xorg-server 21.1.7-3+deb12u13) keeps the keymap it started with
        // whatever a client asks (setxkbmap, xkbcomp, even the core protocol's key mapping), so
        // the layout is given at start: a keyboard folder of our own whose one rule names it.
        const std::string xkb = dir_.path() + "/xkb";
        std::filesystem::create_directories(xkb + "/rules");
        for (const char* part : {"keycodes", "types", "compat", "symbols", "geometry"}) {
            std::filesystem::create_directory_symlink(std::string("/usr/share/X11/xkb/") + part,
                                                      xkb + "/" + part);
        }
        std::ofstream(xkb + "/rules/evdev")
            << "! model = keycodes\n  * = " << layout->keycodes
            << "\n! model = types\n  * = complete\n"
               "! model = compat\n  * = complete\n"
               "! model = symbols\n  * = "
            << layout->symbols << "\n! model = geometry\n  * = pc(pc105)\n";
        argv.insert(argv.end(), {"-xkbdir", xkb});
    }
    const pid_t pid =
        Spawn(argv, {"HOME=" + dir_.path(), std::string("DBUS_SYSTEM_BUS_ADDRESS=") + kNoBus},
              dir_.path() + "/xvfb.log", pipe_fds[1]);
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (number.empty()) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start: " + ReadFile(dir_.path() + "/xvfb.log"));
    }
    name_ = ":" + number;
    server_.emplace(pid);
}

PrivateWindowManager::PrivateWindowManager(const PrivateDisplay& display) {
    const std::string& root = dir_.path();
    server_.emplace(std::vector<std::string>{"openbox", "--sm-disable"},
                    std::vector<std::string>{
                        display.Env(), "HOME=" + root, "XDG_CONFIG_HOME=" + root + "/config",
                        "XDG_CACHE_HOME=" + root + "/cache", "XDG_DATA_HOME=" + root + "/data",
                        std::string("DBUS_SYSTEM_BUS_ADDRESS=") + kNoBus},
                    root + "/openbox.log");
    // A window manager that has taken the display names its check window on the root window;
    // windows mapped before then would not be managed.
    for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
        SleepMs(50);
        if (!server_->running()) break;
        const CommandResult check =
            RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {display.Env()});
        ready_ = check.status == 0 && check.output.find("window id") != std::string::npos;
    }
}

SoundServer SoundServerFromEnvironment() {
    const char* named = std::getenv("GRIDLUME_TEST_SOUND_SERVER");
    return named != nullptr && std::string(named) == "pipewire" ? SoundServer::PipeWire
                                                                : SoundServer::PulseAudio;
}

PrivatePulse::PrivatePulse(SoundServer kind) : kind_(kind) {
    Start();
}

std::string PrivatePulse::SocketPath() const {
    return kind_ == SoundServer::PipeWire ? dir_.path() + "/runtime/pulse/native"
                                          : dir_.path() + "/native";
}

void PrivatePulse::StartPipeWire() {
    const std::string& root = dir_.path();
    // WirePlumber is told to leave the machine's own devices alone, and to go without what needs
    // a bus (Bluetooth's seat tracking, device reservation, the sandbox portal).
    std::filesystem::create_directories(root + "/config/wireplumber/main.lua.d");
    std::filesystem::create_directories(root + "/config/wireplumber/bluetooth.lua.d");
    {
        std::ofstream main(root + "/config/wireplumber/main.lua.d/80-private.lua");
        main << "alsa_monitor.enabled = false\n"
                "v4l2_monitor.enabled = false\n"
                "libcamera_monitor.enabled = false\n"
                "default_access.properties[\"enable-flatpak-portal\"] = false\n";
        std::ofstream bluetooth(root + "/config/wireplumber/bluetooth.lua.d/80-private.lua");
        bluetooth << "bluez_monitor.enabled = false\n";
    }
    const std::vector<std::string> env = {"HOME=" + root,
                                          "XDG_RUNTIME_DIR=" + root + "/runtime",
                                          "PIPEWIRE_RUNTIME_DIR=" + root + "/runtime",
                                          "XDG_CONFIG_HOME=" + root + "/config",
                                          "XDG_STATE_HOME=" + root + "/state",
                                          std::string("DBUS_SYSTEM_BUS_ADDRESS=") + kNoBus};
    server_.emplace(std::vector<std::string>{"pipewire"}, env, root + "/pipewire.log");
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::filesystem::exists(root + "/runtime/pipewire-0") || !server_->running()) break;
        SleepMs(20);
    }
    session_manager_.emplace(std::vector<std::string>{"wireplumber"}, env,
                             root + "/wireplumber.log");
    pulse_service_.emplace(std::vector<std::string>{"pipewire-pulse"}, env,
                           root + "/pipewire-pulse.log");
    bool answers = false;
    for (int attempt = 0; attempt < 100 && !answers; ++attempt) {
        SleepMs(50);
        if (!server_->running() || !pulse_service_->running()) return;
        answers = RunCommand({"pactl", "info"}, ClientEnv()).status == 0;
    }
    if (!answers) return;
    // The sink is made through the PulseAudio service, as it is on a stock server, and the
    // session manager makes it the default once it appears.
    if (RunCommand({"pactl", "load-module", "module-null-sink", "sink_name=gridlume_test_sink",
                    "rate=44100", "channels=1"},
                   ClientEnv())
            .status != 0) {
        return;
    }
    for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
        if (!session_manager_->running()) return;
        const CommandResult info = RunCommand({"pactl", "info"}, ClientEnv());
        ready_ = info.status == 0 &&
                 info.output.find("Default Sink: gridlume_test_sink") != std::string::npos;
        if (!ready_) SleepMs(50);
    }
}

void PrivatePulse::Start() {
    ready_ = false;
    pulse_service_.reset();
    session_manager_.reset();
    server_.reset();
    if (kind_ == SoundServer::PipeWire) {
        std::filesystem::create_directories(dir_.path() + "/runtime");
        std::filesystem::permissions(dir_.path() + "/runtime", std::filesystem::perms::owner_all);
        StartPipeWire();
        return;
    }
    const std::string& root = dir_.path();
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    // Its own home, runtime and state folders: nothing is read from or left in the user's.
    const std::vector<std::string> env = {
        "HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/runtime",
        "PULSE_RUNTIME_PATH=" + root + "/runtime/pulse", "PULSE_STATE_PATH=" + root + "/state",
        "XDG_CONFIG_HOME=" + root + "/config",
        // No bus at all: on a session bus it would claim org.PulseAudio1, which a desktop's
        // server or a parallel test's holds, and refuse to start; it needs neither bus.
        std::string("DBUS_SYSTEM_BUS_ADDRESS=") + kNoBus};
    server_.emplace(
        std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
            "--disallow-exit=yes", "--disallow-module-loading=yes", "--log-target=stderr",
            // Shared memory by POSIX segments rather than memfd: with memfd the server passes a
            // player's blocks on to the monitor's recorder, which has not that memfd, and when the
            // player then disconnects it aborts ("Assertion 'pa_atomic_load(&b->pool->stat.
            // n_imported) > 0' failed", memblock.c), a fault of the server's own; the test that
            // closes one SDL2 output and opens another while parec records met it.
            "--enable-memfd=no",
            // norewinds: after the rewind a null sink makes at the end of an underrun, SDL2's
            // PulseAudio output waits for a write request that never comes.
            "-L", "module-null-sink sink_name=gridlume_test_sink rate=44100 channels=1 norewinds=1",
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + root + "/native"},
        env, root + "/pulse.log");
    for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
        SleepMs(50);
        if (!server_->running()) break;
        ready_ = RunCommand({"pactl", "info"}, ClientEnv()).status == 0;
    }
}

std::string PrivatePulse::LogTail() const {
    constexpr std::streamoff kTail = 2000;
    std::ifstream log(dir_.path() +
                      (kind_ == SoundServer::PipeWire ? "/pipewire-pulse.log" : "/pulse.log"));
    log.seekg(0, std::ios::end);
    const std::streamoff size = log.tellg();
    log.seekg(std::max<std::streamoff>(0, size - kTail));
    return std::string(std::istreambuf_iterator<char>(log), {});
}

PrivatePulse::~PrivatePulse() {
    Kill();
}

std::vector<std::string> PrivatePulse::ClientEnv() const {
    const std::string& root = dir_.path();
    std::vector<std::string> env = {"PULSE_SERVER=unix:" + SocketPath(),
                                    "PULSE_SINK=gridlume_test_sink",
                                    "PULSE_RUNTIME_PATH=" + root + "/client",
                                    "PULSE_COOKIE=" + root + "/cookie",
                                    "HOME=" + root,
                                    "XDG_RUNTIME_DIR=" + root + "/runtime"};
    if (kind_ == SoundServer::PipeWire) env.push_back("PIPEWIRE_RUNTIME_DIR=" + root + "/runtime");
    return env;
}

void PrivatePulse::UseInThisProcess() const {
    LeaveTheSessionBus();
    for (const std::string& variable : ClientEnv()) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
}

void PrivatePulse::Kill() {
    Thaw();  // a stopped process would not hear the SIGTERM
    if (pulse_service_) pulse_service_->Stop();
    if (session_manager_) session_manager_->Stop();
    if (server_) server_->Stop();
}

// All of a PipeWire's processes at once: a client meets the PulseAudio service, which waits on
// the graph.
void PrivatePulse::Freeze() {
    for (std::optional<Child>* process : {&pulse_service_, &session_manager_, &server_}) {
        if (*process && (*process)->running()) kill((*process)->pid(), SIGSTOP);
    }
}

void PrivatePulse::Thaw() {
    for (std::optional<Child>* process : {&server_, &session_manager_, &pulse_service_}) {
        if (*process && (*process)->running()) kill((*process)->pid(), SIGCONT);
    }
}

bool PrivatePulse::Restart() {
    Kill();
    Start();
    return ready_;
}

pid_t PrivatePulse::pid() const {
    return server_ ? server_->pid() : -1;
}

MonitorRecording::MonitorRecording(const PrivatePulse& pulse, int rate)
    : raw_path_(dir_.path() + "/monitor.raw") {
    parec_.emplace(std::vector<std::string>{"sh", "-c",
                                            "exec parec --raw --format=s16le --channels=1 "
                                            "--latency-msec=10 --rate=" +
                                                std::to_string(rate) +
                                                " --device=" + pulse.monitor() + " > " + raw_path_},
                   pulse.ClientEnv(), dir_.path() + "/parec.log");
}

std::vector<std::int16_t> MonitorRecording::Finish() {
    if (parec_) parec_->Stop();
    const std::string bytes = ReadFile(raw_path_);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

PrivateJack::PrivateJack(int rate, int period) : rate_(rate), period_(period) {
    RemoveUnusedJackMetadataRegions();
    // JACK's registry has eight places a machine, and a server that ends without its shutdown
    // (killed, or stopped too slowly) keeps its place until a server of the same name starts.
    // Names used once each filled it with dead servers for good; so the servers of the tests
    // take their names from a few, each held by a lock on the machine while its server lives,
    // and each start under a name frees what an earlier server of that name left.
    constexpr int kNames = 4;
    const std::string prefix = "/tmp/gridlume-test-jack-" + std::to_string(getuid()) + "-";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (name_.empty() && std::chrono::steady_clock::now() < deadline) {
        for (int n = 0; n < kNames && name_.empty(); ++n) {
            const std::string lock = prefix + std::to_string(n) + ".lock";
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            // A server that outlived the test that held the name (one killed before it could
            // stop it) still answers under it, and would refuse ours the name.
            const std::string name = "gridlume-test-" + std::to_string(n);
            if (RunCommand({"jack_lsp"}, {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1"})
                    .status == 0) {
                close(fd);
                continue;
            }
            name_lock_ = fd;
            name_ = name;
        }
        if (name_.empty()) SleepMs(200);
    }
    if (!name_.empty()) Start();
}

void PrivateJack::Start() {
    ready_ = false;
    // libjack's registry has room for eight servers on a machine, and other runs of the tests
    // may hold them all for a moment: a server refused for that waits for a place, for a while.
    const std::string log = dir_.path() + "/jackd.log";
    // Its own home and runtime folder, and no bus: nothing of the user's is read or changed.
    std::vector<std::string> server_env = ClientEnv();
    server_env.insert(server_env.end(), {"HOME=" + dir_.path(), "XDG_RUNTIME_DIR=" + dir_.path(),
                                         std::string("DBUS_SYSTEM_BUS_ADDRESS=") + kNoBus});
    for (int start = 0; start < 80 && !ready_; ++start) {
        // Killed with the test: a test process that is itself killed (a timeout) gives its
        // name's lock back at once, and a server left running under that name would refuse the
        // next test's server the name for good.
        server_.emplace(std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "jackd", "-n",
                                                 name_, "-d", "dummy", "-r", std::to_string(rate_),
                                                 "-p", std::to_string(period_)},
                        server_env, log);
        for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
            SleepMs(50);
            if (!server_->running()) break;
            ready_ = RunCommand({"jack_lsp"}, ClientEnv()).status == 0;
        }
        if (ready_ || ReadFile(log).find("Too many servers already active") == std::string::npos) {
            break;
        }
        server_.reset();
        SleepMs(500);
    }
}

PrivateJack::~PrivateJack() {
    Kill();
    if (name_lock_ >= 0) close(name_lock_);
}

std::vector<std::string> PrivateJack::ClientEnv() const {
    return {"JACK_DEFAULT_SERVER=" + name_, "JACK_NO_START_SERVER=1"};
}

void PrivateJack::UseInThisProcess() const {
    LeaveTheSessionBus();
    for (const std::string& variable : ClientEnv()) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
}

void PrivateJack::Kill() {
    Thaw();  // a stopped process would not hear the SIGTERM
    // Time for its shutdown, which gives its place in the registry back.
    if (server_) server_->Stop(std::chrono::seconds(5));
}

void PrivateJack::Freeze() {
    if (server_ && server_->running()) kill(server_->pid(), SIGSTOP);
}

void PrivateJack::Thaw() {
    if (server_ && server_->running()) kill(server_->pid(), SIGCONT);
}

bool PrivateJack::Restart() {
    Kill();
    server_.reset();
    Start();
    return ready_;
}

}  // namespace gridlume::testing
