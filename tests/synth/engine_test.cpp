// SPDX-License-Identifier: GPL-3.0-or-later
// The engine in frame time: the same changes at the same frames give the same samples, however
// the caller cuts the frames into blocks, and the same as the core run millisecond by millisecond.
#include "synth/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gridlume {
namespace {

// A short piece: a four-step pattern playing at 3 ms steps, and a key struck at `key_frame`.
void Prepare(Synth& synth) {
    StepPattern& pattern = synth.pattern();
    for (int step = 0; step < 4; ++step) {
        pattern.SetValue(StepLane::Tone, step, 24 - (step + 1) * 3);
        pattern.SetValue(StepLane::Osc1, step, step);
        pattern.SetValue(StepLane::AM2, step, 60 + step);
    }
    pattern.SetStepCount(4);
    synth.transport().SetSpeed(3);
    synth.transport().Play();
}

std::vector<std::int16_t> RenderInBlocks(int rate, const std::vector<int>& blocks,
                                         std::int64_t key_frame) {
    Engine engine(rate);
    EXPECT_TRUE(engine.StartUp().ok());
    Prepare(engine.synth());
    std::vector<std::int16_t> out;
    std::size_t next = 0;
    const std::int64_t total = rate / 10;  // 100 ms
    while (engine.frame() < total) {
        std::int64_t count = blocks[next++ % blocks.size()];
        // A block ends where the key is struck, as an output's callback applies what arrived.
        if (engine.frame() < key_frame) count = std::min(count, key_frame - engine.frame());
        count = std::min(count, total - engine.frame());
        std::vector<std::int16_t> block(static_cast<std::size_t>(count));
        engine.Render(block.data(), static_cast<int>(count));
        out.insert(out.end(), block.begin(), block.end());
        if (engine.frame() == key_frame) engine.synth().keyboard().KeyDown('N');
    }
    return out;
}

// The core stepped one millisecond at a time, each millisecond's frames mixed after its timers:
// what the engine must amount to.
std::vector<std::int16_t> RenderByMilliseconds(int rate, std::int64_t key_frame) {
    OfflineSoundDevice device;
    ManualClock clock;
    Synth synth(device, clock);
    VirtualTime time(synth.timers());
    EXPECT_TRUE(synth.StartUp().ok());
    Prepare(synth);
    std::vector<std::int16_t> out;
    const std::int64_t total = rate / 10;
    std::int64_t rendered = 0;
    bool struck = false;
    while (rendered < total) {
        clock.Advance(0.001);
        time.Advance(1);
        const std::int64_t due = std::min(total, time.now_ms() * rate / 1000);
        std::int64_t from = rendered;
        if (!struck && key_frame >= from && key_frame < due) {
            const std::vector<std::int16_t> before =
                device.Render(static_cast<int>(key_frame - from), rate);
            out.insert(out.end(), before.begin(), before.end());
            synth.keyboard().KeyDown('N');
            struck = true;
            from = key_frame;
        }
        const std::vector<std::int16_t> rest = device.Render(static_cast<int>(due - from), rate);
        out.insert(out.end(), rest.begin(), rest.end());
        rendered = due;
    }
    return out;
}

TEST(Engine, AnyCutIntoBlocksGivesTheSamplesOfTheCoreRunMillisecondByMillisecond) {
    for (int rate : {11025, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const std::int64_t key_frame = rate * 37 / 1000 + 5;  // inside millisecond 38
        const std::vector<std::int16_t> reference = RenderByMilliseconds(rate, key_frame);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(rate / 10));
        ASSERT_NE(std::count(reference.begin(), reference.end(), 0), std::ssize(reference))
            << "the piece is heard";
        for (const std::vector<int>& blocks :
             {std::vector<int>{1}, {7, 64, 333}, {256}, {1024, 3}, {100000}}) {
            EXPECT_EQ(RenderInBlocks(rate, blocks, key_frame), reference)
                << "first block " << blocks.front();
        }
    }
}

TEST(Engine, TheTimersOfAMillisecondRunAtTheFrameWhereItBegins) {
    Engine engine(48000);
    ASSERT_TRUE(engine.StartUp().ok());
    std::vector<std::int16_t> block(47);
    engine.Render(block.data(), 47);  // inside millisecond 1
    EXPECT_EQ(engine.now_ms(), 1);
    EXPECT_EQ(engine.device().write_count(0), 1) << "the first pass ran at frame 0";
    engine.Render(block.data(), 1);  // frame 47: the last of millisecond 1
    EXPECT_EQ(engine.now_ms(), 1);
    engine.Render(block.data(), 1);  // frame 48 begins millisecond 2
    EXPECT_EQ(engine.now_ms(), 2);
    EXPECT_EQ(engine.device().write_count(0), 2);
}

}  // namespace
}  // namespace gridlume
