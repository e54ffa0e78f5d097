// SPDX-License-Identifier: GPL-3.0-or-later
// Counts every call to the global allocation functions, so that a generator pass, a mixer period
// and an engine callback can be shown to allocate nothing. Lives in an executable of its own
// because it replaces operator new for the whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "generator_rig.h"
#include "sound/loop_mixer.h"
#include "sound/recording_ring.h"
#include "synth/engine_host.h"

namespace {

std::atomic<long> allocations{0};

void* Allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace gridlume {
namespace {

TEST(GeneratorAllocation, APassAllocatesNothing) {
    struct Voice {
        int shape1, shape2, fm_rate, am1_rate, am2_rate, cut1, cut2;
    };
    for (const Voice v : {Voice{7, 7, 0, 0, 0, 0, 0}, Voice{4, 4, 37, 61, 23, 700, 1500},
                          Voice{5, 5, 100, 100, 100, 1, 2000}}) {
        testing::GeneratorRig rig;
        rig.Note(9, 80, v.shape1, v.shape2);
        rig.voice.fm_rate = static_cast<std::int16_t>(v.fm_rate);
        rig.voice.am1_rate = static_cast<std::int16_t>(v.am1_rate);
        rig.voice.am2_rate = static_cast<std::int16_t>(v.am2_rate);
        rig.voice.cut1 = static_cast<std::int16_t>(v.cut1);
        rig.voice.cut2 = static_cast<std::int16_t>(v.cut2);
        rig.generator.Pass();  // anything first-use may do is done now
        const long before = allocations.load();
        for (int pass = 0; pass < 20; ++pass) {
            rig.clock.Advance(0.001);
            rig.generator.Pass();
        }
        EXPECT_EQ(allocations.load() - before, 0) << "shape " << v.shape1;
    }
    // The counter does see allocations, so zero above means something.
    const long before = allocations.load();
    void* probe = ::operator new(16);
    ::operator delete(probe);
    EXPECT_EQ(allocations.load() - before, 1);
}

TEST(MixerAllocation, APeriodIntoTheRecordingTapAllocatesNothing) {
    // Through the band-limiting filter at each rate the outputs use, and the raw conversion.
    for (const RateConversion conversion : {RateConversion::BandLimited, RateConversion::Raw}) {
        for (const int rate : {44100, 48000, 96000}) {
            LoopMixer mixer;
            mixer.SetConversion(conversion);
            RecordingRing ring(4096);
            mixer.SetRecordingTap(&ring);
            mixer.SetPlaying(0, true);
            std::array<std::int16_t, 256> period{};
            std::array<std::int16_t, 4096> drained{};
            const long before = allocations.load();
            for (bool armed : {false, true}) {
                ring.SetArmed(armed);
                // Past the ring's end too, where frames are counted rather than kept.
                for (int i = 0; i < 40; ++i) mixer.Render(period.data(), 256, rate);
                ring.Pop(drained.data(), drained.size());
            }
            EXPECT_EQ(allocations.load() - before, 0) << rate;
            EXPECT_GT(ring.TakeLost(), 0u);
        }
    }
}

}  // namespace
}  // namespace gridlume

namespace gridlume {
namespace {

TEST(EngineAllocation, ACallbackThatAppliesMessagesAndShowsTheEngineAllocatesNothing) {
    auto host = std::make_unique<EngineHost>(48000);
    ASSERT_TRUE(host->StartUp().ok());
    std::array<std::int16_t, 256> period{};
    host->Render(period.data(), 256, 48000);  // anything first-use may do is done now
    using Kind = EngineMessage::Kind;
    const EngineMessage messages[] = {
        {Kind::SetSpeed, 1}, {Kind::SetLane, 0, 3, 12}, {Kind::SetStepCount, 8},
        {Kind::Play},        {Kind::PlayTone, 5},       {Kind::SetKeySetting, 3, 40},
        {Kind::PenPress},    {Kind::PenRelease},        {Kind::Stop},
    };
    const long before = allocations.load();
    for (int round = 0; round < 40; ++round) {
        for (const EngineMessage& m : messages) ASSERT_TRUE(host->Post(m));
        host->Render(period.data(), 256, round % 2 ? 48000 : 44100);
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace gridlume
