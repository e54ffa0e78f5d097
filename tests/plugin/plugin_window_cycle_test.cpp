// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's window opened and closed twenty times by a host of the suite's own, on a private
// X display, with the instrument playing in between: every window opens embedded in the host's
// window, and closing it leaves no process and no descriptor behind, and the instrument plays on.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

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

TEST(PluginWindowCycle, OpenedAndClosedTwentyTimesLeavesNothingBehindAndPlaysOn) {
    PrivateDisplay display;
    setenv("DISPLAY", display.name().c_str(), 1);
    // The window's own process inherits this one's environment: keep both off a desktop's bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
    Display* x = XOpenDisplay(display.name().c_str());
    ASSERT_NE(x, nullptr);
    const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 600, 600, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);

    const std::string library =
        std::string(GRIDLUME_BUILD_DIR) + "/lv2/gridlume.lv2/gridlume_ui.so";
    void* ui = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(ui, nullptr) << dlerror();
    const auto descriptor_of =
        reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(dlsym(ui, "lv2ui_descriptor"));
    ASSERT_NE(descriptor_of, nullptr);
    const LV2UI_Descriptor* descriptor = descriptor_of(0);
    ASSERT_NE(descriptor, nullptr);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    Lv2World world;
    Lv2Host host(world, 48000);
    ASSERT_TRUE(host.ok());
    host.Activate();
    const LV2_URID event_transfer = world.Map(LV2_ATOM__eventTransfer);
    LV2UI_Handle open = nullptr;
    host.notify_observer = [&](const LV2_Atom& atom) {
        if (open != nullptr) {
            descriptor->port_event(open, 1, lv2_atom_total_size(&atom), event_transfer, &atom);
        }
    };
    const std::string bundle = std::string(GRIDLUME_BUILD_DIR) + "/lv2/gridlume.lv2/";
    LV2_Feature map{LV2_URID__map, world.map()};
    LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature* features[] = {&map, &parent_feature, nullptr};

    host.Play(4800);
    const int descriptors = OpenDescriptors();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        Outbox outbox;
        LV2UI_Widget widget = nullptr;
        open = descriptor->instantiate(descriptor, kGridlumeUri, bundle.c_str(), Write, &outbox,
                                       &widget, features);
        ASSERT_NE(open, nullptr);
        ASSERT_NE(widget, nullptr);
        // Embedded: the window hangs in the host's window.
        Window root = 0;
        Window window_parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(x, static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget)),
                               &root, &window_parent, &children, &count));
        if (children != nullptr) XFree(children);
        EXPECT_EQ(window_parent, parent);
        // A few blocks with the window's messages going in and the instrument's coming out.
        for (int block = 0; block < 10; ++block) {
            host.Run(256, std::exchange(outbox.events, {}));
            EXPECT_EQ(idle->idle(open), 0);
            usleep(2000);
        }
        descriptor->cleanup(open);
        open = nullptr;
        EXPECT_EQ(WindowProcesses(), 0);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // The instrument played on: a MIDI note still sounds.
    host.Run(256, {host.Midi(0, 0x90, 48 + 11, 100)});
    EXPECT_GT(Rms(ToSamples(host.Play(9600))), 100);

    dlclose(ui);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

}  // namespace
}  // namespace gridlume::testing
