// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's callback on a thread of its own while the UI thread edits and looks: the
// hand-off of messages and views, for ThreadSanitizer.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scripted_sound_device.h"
#include "sound/output_rest.h"
#include "sound/render_source.h"
#include "synth/engine_host.h"
#include "synth/view_watch.h"

namespace gridlume {
namespace {

constexpr int kRate = 48000;

TEST(EngineHostHandoff, MessagesAndViewsCrossBetweenTheAudioAndTheUiThread) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    ASSERT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<std::int16_t> period(64);
        while (!stop.load(std::memory_order_relaxed)) host->Render(period.data(), 64, kRate);
    });
    model.transport().SetSpeed(1);
    model.transport().Play();
    int views = 0;
    for (int round = 0; round < 3000; ++round) {
        model.pattern().SetValue(StepLane::Osc1, round % kSteps, round % 8);
        if (round % 10 == 0) model.keyboard().KeyDown('Z');
        if (link.behind()) link.PostDocument();
        if (link.ShowEngine()) ++views;
        ASSERT_GE(model.pattern().stepno(), 0);
        ASSERT_LT(model.pattern().stepno(), kSteps);
    }
    stop.store(true);
    audio.join();
    std::vector<std::int16_t> period(64);
    if (link.behind()) link.PostDocument();
    host->Render(period.data(), 64, kRate);
    EXPECT_GT(views, 0);
    for (int step = 0; step < kSteps; ++step) {
        EXPECT_EQ(host->engine().synth().pattern().Value(StepLane::Osc1, step),
                  model.pattern().Value(StepLane::Osc1, step));
    }
}

// RtMidi's thread hands notes straight to the engine while the audio thread renders and the UI
// thread reads the views: every message arrives, in order, and the box ends as the last one left
// it.
TEST(EngineHostHandoff, MidiCrossesFromItsOwnThreadToTheAudioThread) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    constexpr int kMessages = 20000;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<std::int16_t> period(64);
        while (!stop.load(std::memory_order_relaxed)) host->Render(period.data(), 64, kRate);
    });
    std::thread midi([&] {
        for (int i = 0; i < kMessages; ++i) {
            // Presses and releases of note 48 + (i % 24) by turns.
            const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80),
                                           static_cast<std::uint8_t>(48 + i % 24), 100};
            while (!host->Receive(bytes, 3)) std::this_thread::yield();
        }
    });
    std::uint32_t last_serial = 0;
    while (last_serial < kMessages) {
        if (host->TakeView()) {
            ASSERT_GE(host->view().midi_box_serial, last_serial) << "views go back in time";
            last_serial = host->view().midi_box_serial;
        }
        std::this_thread::yield();
    }
    midi.join();
    stop.store(true);
    audio.join();
    EXPECT_EQ(last_serial, static_cast<std::uint32_t>(kMessages));
    EXPECT_FALSE(host->view().midi_box_green) << "the last message was a release";
    EXPECT_NE(host->last_midi_arrival_ns(), 0u);
}

// An output that rests whenever the engine lets it and sleeps on the engine's wake-up, while the
// UI thread and RtMidi's thread post with pauses that let it fall asleep between them. Whenever a
// sleep runs on for a while, the output looks whether anything was posted meanwhile; if so, the
// post must have fired the wake-up, or it was lost.
TEST(EngineHostHandoff, EveryPostWakesAnOutputThatRests) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    RenderSource source;
    source.SetFrameSource(host.get());
    constexpr int kPosts = 400;
    std::atomic<bool> stop{false};
    std::atomic<int> lost{0};
    std::atomic<std::uint64_t> rests{0};
    std::thread audio([&] {
        OutputRest rest(&source, 0);
        std::vector<std::int16_t> period(64);
        const auto readable = [&](int timeout_ms) {
            pollfd wake{host->rest_wake()->fd(), POLLIN, 0};
            return poll(&wake, 1, timeout_ms) == 1;
        };
        while (!stop.load(std::memory_order_acquire)) {
            if (rest.Answer()) {
                source.Render(period.data(), 64, kRate);
                continue;
            }
            // Something posted by now that the engine does not let rest on must have woken it;
            // a post racing this look fires the wake-up within microseconds.
            if (!readable(20) && !source.TryRest() && !readable(2000)) lost.fetch_add(1);
            rest.Woken();
        }
        rests.store(rest.rests());
    });
    std::thread midi([&] {
        for (int i = 0; i < kPosts; ++i) {
            const std::uint8_t off[3] = {0xB0, 123,
                                         0};  // All Notes Off: the box moves, silence stays
            while (!host->Receive(off, 3)) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(300 + 997 * (i % 11)));
        }
    });
    for (int i = 0; i < kPosts; ++i) {
        EngineMessage set{EngineMessage::Kind::SetLane, static_cast<std::int16_t>(StepLane::Tone),
                          static_cast<std::int16_t>(i % kSteps), static_cast<std::int16_t>(i % 24)};
        while (!host->Post(set)) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 1031 * (i % 7)));
    }
    midi.join();
    std::uint32_t midi_serial = 0;
    for (int attempt = 0; attempt < 3000 && midi_serial < kPosts; ++attempt) {
        if (host->TakeView()) midi_serial = host->view().midi_box_serial;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true, std::memory_order_release);
    host->Post(EngineMessage{EngineMessage::Kind::Stop});  // wakes the output to see it
    audio.join();
    EXPECT_EQ(lost.load(), 0) << "a post left the output asleep";
    EXPECT_EQ(midi_serial, static_cast<std::uint32_t>(kPosts));
    EXPECT_GT(rests.load(), 0u) << "the output never rested";
}

// The look on its own thread: it tells the UI thread of a new view once, and of nothing while the
// engine shows nothing new.
TEST(ViewWatchHandoff, TellsOfEachNewViewOnceAndOfNothingElse) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    testing::ScriptedSoundDevice device;
    ManualClock clock;
    Synth model(device, clock);
    ASSERT_TRUE(model.StartUp().ok());
    EngineLink link(model, *host);
    std::vector<std::int16_t> period(64);
    // The start-up view, and what the first periods show, taken before the watch begins.
    for (int i = 0; i < 100; ++i) host->Render(period.data(), 64, kRate);
    link.ShowEngine();
    for (int i = 0; i < 100; ++i) host->Render(period.data(), 64, kRate);
    ASSERT_FALSE(host->HasNewView()) << "the engine shows something new while nothing changes";

    std::mutex mutex;
    std::condition_variable told_signal;
    int told = 0;
    ViewWatch watch(*host, std::chrono::milliseconds(1), [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        ++told;
        told_signal.notify_all();
    });
    const auto told_within = [&](int count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return told_signal.wait_for(lock, limit, [&] { return told >= count; });
    };
    EXPECT_FALSE(told_within(1, std::chrono::milliseconds(50))) << "told with nothing new";

    // A key played: the engine shows its box and its shapes, and the watch tells once.
    model.keyboard().KeyDown('Z');
    host->Render(period.data(), 64, kRate);
    ASSERT_TRUE(host->HasNewView());
    ASSERT_TRUE(told_within(1, std::chrono::seconds(5))) << "a new view was never told";
    for (int i = 0; i < 10; ++i) host->Render(period.data(), 64, kRate);
    EXPECT_FALSE(told_within(2, std::chrono::milliseconds(50))) << "told again before a look";

    // Looked at, the view that stood waiting is taken; the next new one is told again.
    watch.Looked();
    EXPECT_TRUE(link.ShowEngine());
    model.keyboard().KeyUp();
    model.transport().Play();
    host->Render(period.data(), 64, kRate);
    EXPECT_TRUE(told_within(2, std::chrono::seconds(5))) << "a view after a look was never told";
}

}  // namespace
}  // namespace gridlume
