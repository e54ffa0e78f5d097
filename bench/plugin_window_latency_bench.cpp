// SPDX-License-Identifier: GPL-3.0-or-later
// From a stroke in the plugin's window to the first frame the instrument plays differently:
// the suite's lilv host runs the instrument in real time at a 256-frame period at 48 kHz, with
// the plugin's window embedded into a window of its own on a private X display, and presses the
// pen on the board with XTest. The stroke's moment is when the move that writes the step has
// been flushed to the X server;
// the frame's moment is where it lies in the host's timeline (the period whose run() made it,
// plus its place in the block), so the sound card's own buffer is not counted.
// A second instance that gets no stroke plays beside it, so the first frame where the two
// differ is the first frame that carries the stroke. With one step of 1 ms, the new tone sounds
// from the next millisecond on.
// The host is either a GLib main loop, as GTK and most Qt hosts run, calling idle and port_event
// at a given rate (the window library then also forwards edits as soon as they arrive), or a
// plain loop at that rate, as a host without GLib has.
//
//   gridlume_plugin_window_latency_bench [trials [idle_hz [glib|plain]]]
#include <dlfcn.h>
#include <glib.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_analysis.h"
#include "lv2_host.h"
#include "percentile.h"
#include "processes.h"

// Last: Xlib's macros (None, Bool) would rename what the headers above declare.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace gridlume::testing {
namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kPeriod = 256;
constexpr std::int64_t kPeriodNs = std::int64_t{1000000000} * kPeriod / kRate;
// Blocks in a row the two instances must agree on before the next stroke.
constexpr int kSettledBlocks = 40;
// The board on the main window, in its own pixels: step 0's column, a high and a low tone.
constexpr int kStepZeroX = 16;
constexpr int kHighY = 130;
constexpr int kLowY = 380;
constexpr int kToneSwatchX = 64;
constexpr int kSwatchY = 456;

std::int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What crosses between the host's UI thread and its audio thread, under one lock (the bench's
// host, not the instrument, takes it).
struct Crossing {
    std::mutex mutex;
    std::vector<HostEvent> to_plugin;                  // from the window's write function
    std::vector<std::vector<std::uint8_t>> to_window;  // notify atoms for port_event
    std::int64_t last_write_ns = 0;                    // when the window last wrote
};

void Write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t,
           const void* buffer) {
    if (port != 0) return;
    auto* crossing = static_cast<Crossing*>(controller);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::lock_guard lock(crossing->mutex);
    crossing->to_plugin.push_back({0, std::vector<std::uint8_t>(bytes, bytes + size)});
    crossing->last_write_ns = NowNs();
}

// The audio side: the instrument with the window and its twin without, run in real time.
class AudioSide {
  public:
    AudioSide(Lv2World& world, Crossing& crossing)
        : edited_(world, kRate), twin_(world, kRate), crossing_(crossing) {
        for (Lv2Host* host : {&edited_, &twin_}) {
            // Free mode, one step of 1 ms, playing.
            host->SetControl("sync", 1);
            host->SetControl("steps", 1);
            host->SetControl("speed", 1);
            host->SetControl("play", 1);
            host->Activate();
        }
        edited_.notify_observer = [this](const LV2_Atom& atom) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&atom);
            notified_.emplace_back(bytes, bytes + lv2_atom_total_size(&atom));
        };
    }

    void Start() {
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop() {
        stop_ = true;
        thread_.join();
    }

    // Strokes' thread: the next stroke is about to be sent. Armed before it goes, so that the
    // stroke's edit cannot reach the twin; timed once it has gone.
    void Arm() { armed_ = true; }
    // Strokes' thread: the stroke was flushed to the X server at `ns`.
    void Sent(std::int64_t ns) { sent_ns_ = ns; }
    // UI thread: true once the last stroke was heard and both instances agree again.
    bool ready() const { return ready_; }
    bool failed() const { return failed_; }
    std::vector<double> latencies_ms() {
        std::lock_guard lock(results_mutex_);
        return latencies_ms_;
    }
    // Of each stroke, the part until the window library wrote it to the host.
    std::vector<double> to_write_ms() {
        std::lock_guard lock(results_mutex_);
        return to_write_ms_;
    }
    int pitch_changes() const { return pitch_changes_; }
    int late_periods() const { return late_periods_; }
    // Strokes heard or armed in a period that ran late, and so not timed.
    int left_out() const { return left_out_; }

  private:
    enum class Phase { Settling, Ready, Armed };

    void Loop() {
        std::int64_t deadline = NowNs() + kPeriodNs;
        std::vector<HostEvent> held;  // what the edited instance got and the twin not yet
        std::vector<std::int16_t> before;
        bool late_while_armed = false;
        bool first = true;  // the first stroke starts the tone and is not counted
        int agreeing = 0;
        std::int64_t settle_deadline = deadline + 2000000000;
        while (!stop_) {
            timespec at{static_cast<time_t>(deadline / 1000000000),
                        static_cast<long>(deadline % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            // A period that starts late has its frames placed too early in the timeline: a stroke
            // heard in it, or armed in one, is left out rather than timed short.
            const bool late = NowNs() > deadline + kPeriodNs / 2;
            if (late) ++late_periods_;
            if (late && phase_ == Phase::Armed) late_while_armed = true;
            std::vector<HostEvent> events;
            std::int64_t written = 0;
            {
                std::lock_guard lock(crossing_.mutex);
                events.swap(crossing_.to_plugin);
                written = crossing_.last_write_ns;
                for (auto& atom : notified_) crossing_.to_window.push_back(std::move(atom));
            }
            notified_.clear();
            if (phase_ == Phase::Ready && armed_.exchange(false)) {
                phase_ = Phase::Armed;
                late_while_armed = late;
                ready_ = false;
            }
            std::vector<HostEvent> twin_events;
            if (phase_ == Phase::Armed) {
                held.insert(held.end(), events.begin(), events.end());
            } else {
                twin_events = std::move(held);
                held.clear();
                twin_events.insert(twin_events.end(), events.begin(), events.end());
            }
            const std::vector<std::int16_t> a = ToSamples(edited_.Run(kPeriod, events));
            const std::vector<std::int16_t> b = ToSamples(twin_.Run(kPeriod, twin_events));
            edited_.RunWorker();
            twin_.RunWorker();
            const auto differs = std::mismatch(a.begin(), a.end(), b.begin());
            if (phase_ == Phase::Armed && differs.first != a.end()) {
                const auto frame = differs.first - a.begin();
                const std::int64_t heard = deadline + frame * 1000000000 / kRate;
                // Set microseconds after the stroke was armed, long before it can be heard.
                const std::int64_t armed = sent_ns_.load();
                if (!first && late_while_armed) {
                    ++left_out_;
                } else if (!first) {
                    std::lock_guard lock(results_mutex_);
                    latencies_ms_.push_back(static_cast<double>(heard - armed) / 1e6);
                    to_write_ms_.push_back(static_cast<double>(written - armed) / 1e6);
                }
                first = false;
                Check(before, a, frame);
                phase_ = Phase::Settling;
                agreeing = 0;
                settle_deadline = deadline + 2000000000;
            } else if (phase_ == Phase::Settling) {
                agreeing = differs.first == a.end() ? agreeing + 1 : 0;
                if (agreeing >= kSettledBlocks) {
                    phase_ = Phase::Ready;
                    ready_ = true;
                } else if (deadline > settle_deadline) {
                    // Both instances have had every edit; still apart means they never will be.
                    failed_ = true;
                    settle_deadline = deadline + 2000000000;
                }
            }
            if (phase_ != Phase::Armed) {
                before.insert(before.end(), a.begin(), a.end());
                if (before.size() > 4096) before.erase(before.begin(), before.end() - 4096);
            }
            deadline += kPeriodNs;
        }
    }

    // The stroke changed the tone, not only the sound: compare the strongest harmonic before it
    // and in the block where it is first heard plus those that follow.
    void Check(const std::vector<std::int16_t>& before, const std::vector<std::int16_t>& block,
               std::ptrdiff_t frame) {
        std::vector<std::int16_t> after(block.begin() + frame, block.end());
        const std::vector<std::int16_t> rest = ToSamples(edited_.Play(4096, kPeriod));
        // The instance ran ahead by those frames; the twin must too, or they stay apart.
        twin_.Play(4096, kPeriod);
        after.insert(after.end(), rest.begin(), rest.end());
        const double was = Rms(before) < 50 ? 0 : StrongestHarmonic(before, kRate, 30.625, 24);
        const double now = Rms(after) < 50 ? 0 : StrongestHarmonic(after, kRate, 30.625, 24);
        if (now != was && now > 0) ++pitch_changes_;
    }

    Lv2Host edited_;
    Lv2Host twin_;
    Crossing& crossing_;
    std::vector<std::vector<std::uint8_t>> notified_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> sent_ns_{0};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    Phase phase_ = Phase::Settling;
    std::mutex results_mutex_;
    std::vector<double> latencies_ms_;
    std::vector<double> to_write_ms_;
    std::atomic<int> pitch_changes_{0};
    std::atomic<int> late_periods_{0};
    std::atomic<int> left_out_{0};
};

// The UI side: the window library as a host drives it, and the strokes.
class UiSide {
  public:
    UiSide(const LV2UI_Descriptor* descriptor, LV2UI_Handle ui, Crossing& crossing,
           AudioSide& audio, int trials)
        : descriptor_(descriptor), ui_(ui), crossing_(crossing), audio_(audio), trials_(trials) {
        idle_ = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
    }

    // One turn of the host's update: the instrument's atoms to the window, then its idle call.
    void Update() {
        std::vector<std::vector<std::uint8_t>> atoms;
        {
            std::lock_guard lock(crossing_.mutex);
            atoms.swap(crossing_.to_window);
        }
        for (const auto& atom : atoms) {
            descriptor_->port_event(ui_, 1, static_cast<std::uint32_t>(atom.size()),
                                    event_transfer_, atom.data());
        }
        idle_->idle(ui_);
    }

    // The strokes, from a thread of their own with its own X connection, so that they come at
    // any moment of the host's idle interval, as a user's do.
    void StartStrokes(Display* x) {
        strokes_x_ = x;
        strokes_ = std::thread([this] {
            while (Stroke()) usleep(500);
            done_ = true;
        });
    }
    void JoinStrokes() {
        if (strokes_.joinable()) strokes_.join();
    }
    bool done() const { return done_; }

    // Makes the next stroke when the last has been heard; false once all are made.
    bool Stroke() {
        if (made_ >= trials_ + 1) return false;  // the first one starts the tone and is not counted
        if (!audio_.ready()) return true;
        const std::int64_t now = NowNs();
        if (!pen_chosen_) {
            // The Tone lane's swatch: the pen then draws the tones.
            Click(kToneSwatchX, kSwatchY);
            pen_chosen_ = true;
            moved_at_ = now;
            return true;
        }
        // Every move waits until the last one has gone through both instances alike, and a
        // while more that spans more than a whole idle interval, so that the moves fall on
        // every moment of it.
        if (now - moved_at_ < wait_ns_) return true;
        moved_at_ = now;
        wait_ns_ = 100000000 + static_cast<std::int64_t>(random_() % 100000) * 1000;
        const int y = made_ % 2 == 0 ? kHighY : kLowY;
        switch (stage_) {
            case Stage::Press:
                // The pen down on step 0: the board writes nothing until the pen moves.
                XTestFakeMotionEvent(strokes_x_, -1, kStepZeroX, y, CurrentTime);
                XTestFakeButtonEvent(strokes_x_, 1, True, CurrentTime);
                XFlush(strokes_x_);
                stage_ = Stage::Move;
                break;
            case Stage::Move:
                // The stroke: a move within step 0 writes its tone.
                audio_.Arm();
                XTestFakeMotionEvent(strokes_x_, -1, kStepZeroX + 2, y, CurrentTime);
                XFlush(strokes_x_);
                audio_.Sent(NowNs());
                ++made_;
                stage_ = Stage::Release;
                break;
            case Stage::Release:
                XTestFakeButtonEvent(strokes_x_, 1, False, CurrentTime);
                XFlush(strokes_x_);
                stage_ = Stage::Press;
                break;
        }
        return true;
    }

    void set_event_transfer(LV2_URID urid) { event_transfer_ = urid; }

  private:
    void Click(int x, int y) {
        XTestFakeMotionEvent(strokes_x_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(strokes_x_, 1, True, CurrentTime);
        XTestFakeButtonEvent(strokes_x_, 1, False, CurrentTime);
        XFlush(strokes_x_);
    }

    Display* strokes_x_ = nullptr;
    std::thread strokes_;
    std::atomic<bool> done_{false};
    const LV2UI_Descriptor* descriptor_;
    LV2UI_Handle ui_;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    Crossing& crossing_;
    AudioSide& audio_;
    int trials_;
    int made_ = 0;
    bool pen_chosen_ = false;
    enum class Stage { Press, Move, Release };
    Stage stage_ = Stage::Press;
    std::int64_t moved_at_ = 0;
    std::int64_t wait_ns_ = 100000000;
    std::mt19937 random_{20};
    LV2_URID event_transfer_ = 0;
};

struct GlibTurn {
    UiSide* ui;
    GMainLoop* loop;
    std::int64_t give_up_ns;
};

int Run(int trials, int idle_hz, bool glib) {
    PrivateDisplay display;
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
    Display* x = XOpenDisplay(display.name().c_str());
    if (x == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);

    const std::string bundle = std::string(GRIDLUME_BUILD_DIR) + "/lv2/gridlume.lv2/";
    void* library = dlopen((bundle + "gridlume_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto descriptor_of = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
        dlsym(library, "lv2ui_descriptor"));
    const LV2UI_Descriptor* descriptor = descriptor_of != nullptr ? descriptor_of(0) : nullptr;
    if (descriptor == nullptr) return 1;

    Lv2World world;
    Crossing crossing;
    AudioSide audio(world, crossing);
    LV2_Feature map{LV2_URID__map, world.map()};
    LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature* features[] = {&map, &parent_feature, nullptr};
    LV2UI_Widget widget = nullptr;
    // On the thread that runs the main loop below, as a host instantiates on its UI thread.
    LV2UI_Handle ui = descriptor->instantiate(descriptor, kGridlumeUri, bundle.c_str(), Write,
                                              &crossing, &widget, features);
    if (ui == nullptr) return 1;
    UiSide side(descriptor, ui, crossing, audio, trials);
    Display* strokes_x = XOpenDisplay(display.name().c_str());
    side.set_event_transfer(world.Map(LV2_ATOM__eventTransfer));

    audio.Start();
    side.StartStrokes(strokes_x);
    const int interval_ms = std::max(1, 1000 / idle_hz);
    const std::int64_t give_up = NowNs() + std::int64_t{trials + 10} * 2000000000;
    if (glib) {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        GlibTurn turn{&side, loop, give_up};
        g_timeout_add(
            static_cast<guint>(interval_ms),
            [](gpointer data) -> gboolean {
                auto* t = static_cast<GlibTurn*>(data);
                t->ui->Update();
                if (t->ui->done() || NowNs() > t->give_up_ns) g_main_loop_quit(t->loop);
                return G_SOURCE_CONTINUE;
            },
            &turn);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    } else {
        std::int64_t next = NowNs();
        while (NowNs() < give_up) {
            next += std::int64_t{interval_ms} * 1000000;
            timespec at{static_cast<time_t>(next / 1000000000),
                        static_cast<long>(next % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            side.Update();
            if (side.done()) break;
        }
    }
    // The last stroke heard before the window goes.
    for (int wait = 0; wait < 100 && !audio.ready(); ++wait) usleep(10000);
    side.JoinStrokes();
    XCloseDisplay(strokes_x);
    audio.Stop();
    descriptor->cleanup(ui);
    dlclose(library);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);

    std::vector<double> latencies = audio.latencies_ms();
    std::vector<double> to_write = audio.to_write_ms();
    if (latencies.empty() || audio.failed()) {
        std::fprintf(stderr, "no stroke was heard%s\n",
                     audio.failed() ? " (the two instances stayed apart)" : "");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "stroke to first changed frame, %zu strokes, host %s at %d Hz, period %u frames at %d Hz "
        "(%.2f ms)\n",
        latencies.size(), glib ? "GLib main loop" : "plain loop", idle_hz, kPeriod, kRate,
        static_cast<double>(kPeriodNs) / 1e6);
    std::printf("median %.2f ms  p90 %.2f ms  min %.2f ms  max %.2f ms  goal %.2f ms\n",
                bench::Percentile(latencies, 50), bench::Percentile(latencies, 90),
                latencies.front(), latencies.back(), static_cast<double>(kPeriodNs) / 1e6 + 2.0);
    std::sort(to_write.begin(), to_write.end());
    std::printf(
        "of which stroke to the host's write function: median %.2f ms  p90 %.2f ms  max %.2f ms\n",
        bench::Percentile(to_write, 50), bench::Percentile(to_write, 90), to_write.back());
    std::printf(
        "the tone changed in %d of %zu strokes; %d periods ran late, %d strokes left out for it\n",
        audio.pitch_changes(), latencies.size() + 1 + audio.left_out(), audio.late_periods(),
        audio.left_out());
    return 0;
}

}  // namespace
}  // namespace gridlume::testing

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 30;
    const int idle_hz = argc > 2 ? std::atoi(argv[2]) : 30;
    const bool glib = argc > 3 ? std::strcmp(argv[3], "plain") != 0 : true;
    if (trials < 1 || idle_hz < 1) {
        std::fprintf(stderr, "usage: %s [trials [idle_hz [glib|plain]]]\n", argv[0]);
        return 2;
    }
    return gridlume::testing::Run(trials, idle_hz, glib);
}
