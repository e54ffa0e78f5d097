// SPDX-License-Identifier: GPL-3.0-or-later
// A host may save the plugin's state on its own thread while another runs the plugin: every
// document saved meanwhile is a whole one, never half of one edit and half of the next. Runs
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "files/pattern_document.h"
#include "keyboard/keyboard_settings.h"
#include "lv2_host.h"

namespace gridlume::testing {
namespace {

TEST(Lv2Handoff, AStateSavedWhileRunningIsAlwaysAWholeDocument) {
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr) << "the bundle was not found on LV2_PATH";
    Lv2Host host(world, 48000);
    ASSERT_TRUE(host.ok());
    host.Activate();
    host.Run(64);

    std::atomic<bool> done{false};
    int saved = 0;
    int torn = 0;
    std::string fault;
    std::thread saver([&] {
        // seq_cst throughout: a test's flag, not a hot path.
        while (!done.load()) {
            const Result<PatternDocument> document = ParsePatternDocument(host.SaveDocument());
            if (!document.ok()) {
                fault = document.why();
                break;
            }
            ++saved;
            // Each block moves VOL and the step count together: VOL v comes with v + 1 steps.
            const int volume = document->keyboard[static_cast<int>(KeySetting::Volume)];
            if (document->step_count != volume + 1 &&
                !(volume == 10 && document->step_count == 32)) {
                ++torn;
            }
        }
    });
    for (int block = 0; block < 4000; ++block) {
        const int value = block % 31 + 1;
        host.SetControl("vol", static_cast<float>(value));
        host.SetControl("steps", static_cast<float>(value + 1));
        host.Run(64);
    }
    done.store(true);
    saver.join();
    EXPECT_EQ(fault, "");
    EXPECT_EQ(torn, 0) << "of " << saved;
    EXPECT_GT(saved, 10);
}

}  // namespace
}  // namespace gridlume::testing
