// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin's window library between a window process and the host, with a stand-in for the
// window that says a fixed run of frames: edits that arrive together reach the instrument as one
// atom, in their order, and a frame that is not whole words shifts none of those after it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lv2_host.h"
#include "plugin/uris.h"
#include "processes.h"
#include "synth/window_frames.h"

namespace gridlume::testing {
namespace {

struct Written {
    std::vector<std::vector<std::uint8_t>> atoms;  // what went to the control port, in order
};

void Write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t,
           const void* buffer) {
    if (port != 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    static_cast<Written*>(controller)->atoms.emplace_back(bytes, bytes + size);
}

std::string Words(const std::vector<std::uint64_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 8);
}

TEST(WindowLibrary, EditsThatArriveTogetherReachTheInstrumentAsOneAtomInTheirOrder) {
    TempDir dir;
    // The window's Ready, then three edits frames in one go, the second with four bytes over.
    std::string frames;
    const std::uint32_t ready[3] = {4242, 100, 80};
    AppendWindowFrame(frames, WindowFrame::Ready, ready, sizeof ready);
    const std::string first = Words({11, 12});
    const std::string ragged = Words({13}) + "tail";
    const std::string last = Words({14});
    for (const std::string* edits : {&first, &ragged, &last}) {
        AppendWindowFrame(frames, WindowFrame::Edits, edits->data(),
                          static_cast<std::uint32_t>(edits->size()));
    }
    const std::string frames_file = dir.path() + "/frames";
    std::ofstream(frames_file, std::ios::binary) << frames;
    setenv("GRIDLUME_TEST_WINDOW_FRAMES", frames_file.c_str(), 1);
    setenv("GRIDLUME_EDITOR", GRIDLUME_SOURCE_DIR "/tests/plugin/stand_in_window.sh", 1);

    void* library = dlopen(GRIDLUME_BUILD_DIR "/lv2/gridlume.lv2/gridlume_ui.so", RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto descriptor_of = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
        dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(descriptor_of, nullptr);
    const LV2UI_Descriptor* descriptor = descriptor_of(0);
    ASSERT_NE(descriptor, nullptr);

    Lv2World world;
    LV2_Feature map{LV2_URID__map, world.map()};
    const LV2_Feature* features[] = {&map, nullptr};
    Written written;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui =
        descriptor->instantiate(descriptor, kGridlumeUri, GRIDLUME_BUILD_DIR "/lv2/gridlume.lv2/",
                                Write, &written, &widget, features);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget), 4242u);

    std::vector<std::vector<std::int64_t>> edits;
    for (const std::vector<std::uint8_t>& bytes : written.atoms) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(bytes.data());
        if (object->body.otype != world.Map(GRIDLUME_LV2_PREFIX "Edits")) continue;
        const LV2_Atom* messages = nullptr;
        lv2_atom_object_get(object, world.Map(GRIDLUME_LV2_PREFIX "messages"), &messages, 0);
        ASSERT_NE(messages, nullptr);
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(messages);
        const auto* first_word = reinterpret_cast<const std::int64_t*>(vector + 1);
        edits.emplace_back(first_word,
                           first_word + (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / 8);
    }
    EXPECT_EQ(edits, (std::vector<std::vector<std::int64_t>>{{11, 12, 13, 14}}));

    descriptor->cleanup(ui);
    dlclose(library);
    unsetenv("GRIDLUME_EDITOR");
    unsetenv("GRIDLUME_TEST_WINDOW_FRAMES");
}

}  // namespace
}  // namespace gridlume::testing
