// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's window opened and closed twenty times by a host of the suite's own, on a private
// X display, with the instrument playing in between: every window opens embedded in the host's
// window, and closing it leaves no process and no descriptor behind, and the instrument plays on.
// And a host that cannot embed shows, hides and shows the window again as a window of its own.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio_analysis.h"
#include "lv2_host.h"
#include "processes.h"

// Last: Xlib's macros (None, Bool) would rename what gtest and the LV2 headers declare.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace gridlume::testing {
namespace {

constexpr int kCycles = 20;

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// Processes of this test's own whose program is the window's.
int WindowProcesses() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        const std::string name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && name == "gridlume") ++count;
    }
    closedir(proc);
    return count;
}

struct Outbox {
    std::vector<HostEvent> events;
};

void Write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t,
           const void* buffer) {
    if (port != 0) return;
    auto* outbox = static_cast<Outbox*>(controller);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    outbox->events.push_back({0, std::vector<std::uint8_t>(bytes, bytes + size)});
}

// The suite's host with the window library loaded, on a private X display with a window of the
// host's own to embed into.
class PluginWindowCycle : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DISPLAY", display_.name().c_str(), 1);
        // The window's own process inherits this one's environment: keep both off a desktop's
        // bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
        x_ = XOpenDisplay(display_.name().c_str());
        ASSERT_NE(x_, nullptr);
        parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 600, 600, 0, 0, 0);
        XMapWindow(x_, parent_);
        XSync(x_, False);

        const std::string library =
            std::string(GRIDLUME_BUILD_DIR) + "/lv2/gridlume.lv2/gridlume_ui.so";
        ui_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(ui_, nullptr) << dlerror();
        const auto descriptor_of = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
            dlsym(ui_, "lv2ui_descriptor"));
        ASSERT_NE(descriptor_of, nullptr);
        descriptor_ = descriptor_of(0);
        ASSERT_NE(descriptor_, nullptr);
        idle_ = static_cast<const LV2UI_Idle_Interface*>(
            descriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle_, nullptr);

        ASSERT_TRUE(host_.ok());
        host_.Activate();
        const LV2_URID event_transfer = world_.Map(LV2_ATOM__eventTransfer);
        host_.notify_observer = [this, event_transfer](const LV2_Atom& atom) {
            if (open_ != nullptr) {
                descriptor_->port_event(open_, 1, lv2_atom_total_size(&atom), event_transfer,
                                        &atom);
            }
        };
    }

    void TearDown() override {
        if (open_ != nullptr) descriptor_->cleanup(open_);
        if (ui_ != nullptr) dlclose(ui_);
        if (x_ != nullptr) {
            XDestroyWindow(x_, parent_);
            XCloseDisplay(x_);
        }
    }

    LV2UI_Handle Instantiate(const LV2_Feature* const* features, LV2UI_Widget* widget) {
        open_ = descriptor_->instantiate(descriptor_, kGridlumeUri, bundle_.c_str(), Write,
                                         &outbox_, widget, features);
        return open_;
    }

    void Close() {
        descriptor_->cleanup(open_);
        open_ = nullptr;
    }

    // A few blocks with the window's messages going in and the instrument's coming out, as a
    // host runs them between its idle calls; the last idle call's answer.
    int RunWithWindow(int blocks) {
        int closed = 0;
        for (int block = 0; block < blocks; ++block) {
            host_.Run(256, std::exchange(outbox_.events, {}));
            closed = idle_->idle(open_);
            usleep(2000);
        }
        return closed;
    }

    bool Viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x_, window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // Runs the host until `done` holds, for at most five seconds.
    template <typename Done>
    bool Within5s(Done&& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            RunWithWindow(1);
            XSync(x_, False);
        }
        return done();
    }

    PrivateDisplay display_;
    Display* x_ = nullptr;
    Window parent_ = 0;
    void* ui_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    Lv2World world_;
    Lv2Host host_{world_, 48000};
    Outbox outbox_;
    LV2UI_Handle open_ = nullptr;
    const std::string bundle_ = std::string(GRIDLUME_BUILD_DIR) + "/lv2/gridlume.lv2/";
    LV2_Feature map_{LV2_URID__map, world_.map()};
};

TEST_F(PluginWindowCycle, OpenedAndClosedTwentyTimesLeavesNothingBehindAndPlaysOn) {
    LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(parent_)};
    const LV2_Feature* features[] = {&map_, &parent_feature, nullptr};

    host_.Play(4800);
    const int descriptors = OpenDescriptors();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        LV2UI_Widget widget = nullptr;
        ASSERT_NE(Instantiate(features, &widget), nullptr);
        ASSERT_NE(widget, nullptr);
        // Embedded: the window hangs in the host's window.
        Window root = 0;
        Window window_parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(x_, static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget)),
                               &root, &window_parent, &children, &count));
        if (children != nullptr) XFree(children);
        EXPECT_EQ(window_parent, parent_);
        EXPECT_EQ(RunWithWindow(10), 0);
        Close();
        EXPECT_EQ(WindowProcesses(), 0);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // The instrument played on: a MIDI note still sounds.
    host_.Run(256, {host_.Midi(0, 0x90, 48 + 11, 100)});
    EXPECT_GT(Rms(ToSamples(host_.Play(9600))), 100);
}

TEST_F(PluginWindowCycle, AHostThatCannotEmbedShowsHidesAndShowsTheWindowAgain) {
    const auto* show = static_cast<const LV2UI_Show_Interface*>(
        descriptor_->extension_data(LV2_UI__showInterface));
    ASSERT_NE(show, nullptr);
    // No parent: the window is one of its own on the desktop.
    const LV2_Feature* features[] = {&map_, nullptr};
    const int descriptors = OpenDescriptors();
    LV2UI_Widget widget = nullptr;
    ASSERT_NE(Instantiate(features, &widget), nullptr);
    const auto window = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
    ASSERT_NE(window, 0u);

    EXPECT_EQ(show->show(open_), 0);
    EXPECT_TRUE(Within5s([&] { return Viewable(window); })) << "not shown";
    EXPECT_EQ(show->hide(open_), 0);
    EXPECT_TRUE(Within5s([&] { return !Viewable(window); })) << "not hidden";
    EXPECT_EQ(WindowProcesses(), 1) << "hidden, the window keeps its process";
    EXPECT_EQ(show->show(open_), 0);
    EXPECT_TRUE(Within5s([&] { return Viewable(window); })) << "not shown again";
    EXPECT_EQ(RunWithWindow(5), 0);

    // Closed on the desktop, as a window manager's close box does: the idle call says so, the
    // host hides it as it must, and showing it again opens a new window, which asks the
    // instrument for the document.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, window, False, NoEventMask, &close);
    XFlush(x_);
    bool closed = false;
    for (int wait = 0; wait < 500 && !closed; ++wait) {
        host_.Run(256, std::exchange(outbox_.events, {}));
        closed = idle_->idle(open_) != 0;
        usleep(10000);
    }
    ASSERT_TRUE(closed) << "the idle call did not tell that the window was closed";
    EXPECT_EQ(WindowProcesses(), 0);
    EXPECT_EQ(show->hide(open_), 0);
    EXPECT_EQ(show->show(open_), 0);
    EXPECT_EQ(WindowProcesses(), 1);
    EXPECT_FALSE(outbox_.events.empty()) << "the new window did not ask for the document";
    EXPECT_EQ(RunWithWindow(10), 0);

    Close();
    EXPECT_EQ(WindowProcesses(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
}  // namespace gridlume::testing
