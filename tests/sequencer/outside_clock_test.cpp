// SPDX-License-Identifier: GPL-3.0-or-later
// The outside followers in virtual time: a JACK transport read once a cycle and a MIDI clock
// arriving at frames, played through cycle by cycle as the engine does, against the frames where
// their steps must begin.
#include "sequencer/outside_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace gridlume {
namespace {

constexpr int kRate = 48000;
constexpr int kCycle = 256;

// A stretch of a timebase master's transport from `frame` on: where it stands in beats and in
// its own frames, at what tempo, rolling or not.
struct Stretch {
    std::int64_t frame;
    double beats;
    double bpm;
    bool rolling;
    std::int64_t transport_frame;
};

struct Master {
    std::string name;
    std::vector<Stretch> stretches;  // in frame order, each starting on a cycle
    std::int64_t frames;
    std::vector<std::int64_t> slipped_cycles;  // cycles that report a bar ahead
};

const Stretch& StretchAt(const Master& master, std::int64_t frame) {
    const Stretch* found = &master.stretches.front();
    for (const Stretch& stretch : master.stretches) {
        if (stretch.frame <= frame) found = &stretch;
    }
    return *found;
}

TransportReading ReadingAt(const Master& master, std::int64_t frame) {
    const Stretch& stretch = StretchAt(master, frame);
    const std::int64_t since = stretch.rolling ? frame - stretch.frame : 0;
    double beats = stretch.beats + static_cast<double>(since) * stretch.bpm / (60.0 * kRate);
    for (std::int64_t cycle : master.slipped_cycles) {
        if (cycle * kCycle == frame) beats += 4;
    }
    TransportReading reading;
    reading.frame = frame;
    reading.transport_frame = stretch.transport_frame + since;
    reading.rolling = stretch.rolling;
    reading.has_bbt = true;
    reading.bbt.bar = std::floor(beats / 4);
    reading.bbt.bar_beat = beats - reading.bbt.bar * 4;
    reading.bbt.bpm = stretch.bpm;
    reading.bbt.speed = stretch.rolling ? 1 : 0;
    return reading;
}

// Where the master's sixteenths begin: every step whose beat falls in a rolling stretch.
std::vector<StepOnset> MasterOnsets(const Master& master) {
    std::vector<StepOnset> onsets;
    for (std::size_t i = 0; i < master.stretches.size(); ++i) {
        const Stretch& stretch = master.stretches[i];
        if (!stretch.rolling) continue;
        const std::int64_t end =
            i + 1 < master.stretches.size() ? master.stretches[i + 1].frame : master.frames;
        const double frames_per_beat = 60.0 * kRate / stretch.bpm;
        for (auto step = static_cast<std::int64_t>(std::ceil(stretch.beats * 4 - 1e-9));; ++step) {
            const double at = static_cast<double>(stretch.frame) +
                              (static_cast<double>(step) / 4 - stretch.beats) * frames_per_beat;
            const auto frame = static_cast<std::int64_t>(std::ceil(at - 1e-9));
            if (frame >= end) break;
            onsets.push_back({step, frame});
        }
    }
    return onsets;
}

// The steps the follower gives, asked for across each cycle as the engine renders it.
std::vector<StepOnset> FollowTransport(const Master& master) {
    TransportFollower follower(kRate);
    FollowedSteps steps;
    std::vector<StepOnset> onsets;
    for (std::int64_t start = 0; start < master.frames; start += kCycle) {
        const OutsideChange change = follower.Read(ReadingAt(master, start));
        if (change == OutsideChange::Started || change == OutsideChange::Relocated) steps.Resync();
        std::int64_t cursor = start;
        while (auto onset =
                   steps.Next(follower.beats(), cursor, start + kCycle, StepLength::Sixteenth)) {
            onsets.push_back(*onset);
            steps.Played(*onset);
            cursor = onset->frame + 1;
        }
    }
    return onsets;
}

constexpr std::int64_t kBar120 = 4 * kRate / 2;  // 96000 frames

TEST(TransportFollowerTest, StepsFallOnTheMastersSixteenths) {
    const std::vector<Master> masters = {
        {"steady 120", {{0, 0, 120, true, 0}}, 4 * kBar120, {}},
        {"steady 150", {{0, 0, 150, true, 0}}, 4 * kBar120, {}},
        // Two bars at 120, then 150 from beat 8 on.
        {"tempo change",
         {{0, 0, 120, true, 0}, {2 * kBar120, 8, 150, true, 2 * kBar120}},
         4 * kBar120,
         {}},
        // In the second bar (on a cycle) the master is moved to bar 8, mid-beat.
        {"relocation",
         {{0, 0, 120, true, 0}, {375 * kCycle, 32.5, 120, true, 16 * kBar120 + 12000}},
         3 * kBar120,
         {}},
        // Stopped for a while in the second bar, then rolling on from where it stood.
        {"stop and start",
         {{0, 0, 120, true, 0},
          {300 * kCycle, 300.0 * kCycle * 2 / kRate, 120, false, 300 * kCycle},
          {600 * kCycle, 300.0 * kCycle * 2 / kRate, 120, true, 300 * kCycle}},
         3 * kBar120,
         {}},
        // One cycle a bar ahead just before the second barline.
        {"one-cycle glitch", {{0, 0, 120, true, 0}}, 3 * kBar120, {kBar120 / kCycle - 1}},
    };
    for (const Master& master : masters) {
        SCOPED_TRACE(master.name);
        const std::vector<StepOnset> expected = MasterOnsets(master);
        const std::vector<StepOnset> got = FollowTransport(master);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].step, expected[i].step) << "onset " << i;
            EXPECT_LE(std::llabs(got[i].frame - expected[i].frame), 1) << "onset " << i;
        }
    }
}

TEST(TransportFollowerTest, WithoutATimebaseMasterNothingIsPlacedOnBeats) {
    TransportFollower follower(kRate);
    TransportReading reading;
    reading.rolling = true;
    reading.has_bbt = false;
    EXPECT_EQ(follower.Read(reading), OutsideChange::None);
    EXPECT_FALSE(follower.has_master());
    EXPECT_FALSE(follower.beats().rolling());
}

// A deterministic spread of `spread_ms` either side, the same in every run.
double Jitter(std::int64_t n, double spread_ms) {
    const std::uint64_t mixed = (static_cast<std::uint64_t>(n) + 1) * 0x9E3779B97F4A7C15ULL;
    const double unit = static_cast<double>(mixed >> 11) / static_cast<double>(1ULL << 53);
    return (2 * unit - 1) * spread_ms * kRate / 1000.0;
}

struct ClockRun {
    std::string name;
    double bpm;
    double jitter_ms;
    int start_sixteenth;  // -1: Start; otherwise Song Position Pointer, then Continue
    std::int64_t clocks;  // how many clocks are sent
    std::int64_t frames;  // how long the run goes on
};

struct Message {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
};

std::vector<Message> ClockMessages(const ClockRun& run, double frames_per_clock) {
    std::vector<Message> messages;
    if (run.start_sixteenth < 0) {
        messages.push_back({0, {0xFA}});
    } else {
        messages.push_back({0,
                            {0xF2, static_cast<std::uint8_t>(run.start_sixteenth & 0x7F),
                             static_cast<std::uint8_t>(run.start_sixteenth >> 7)}});
        messages.push_back({0, {0xFB}});
    }
    for (std::int64_t n = 0; n < run.clocks; ++n) {
        const double ideal = 1000 + static_cast<double>(n) * frames_per_clock;
        messages.push_back(
            {static_cast<std::int64_t>(std::llround(ideal + Jitter(n, run.jitter_ms))), {0xF8}});
    }
    return messages;
}

TEST(MidiClockFollowerTest, StepsAreEvenAndOnTheClocksBeatsDespiteJitter) {
    const std::vector<ClockRun> runs = {
        {"steady 120", 120, 0, -1, 24 * 16, 24 * 16 * 1000},
        {"steady 150", 150, 0, -1, 24 * 16, 24 * 16 * 800},
        {"120 with 3 ms jitter", 120, 3, -1, 24 * 32, 24 * 32 * 1000},
        {"song position 37 then continue", 120, 3, 37, 24 * 16, 24 * 16 * 1000},
    };
    for (const ClockRun& run : runs) {
        SCOPED_TRACE(run.name);
        const double frames_per_clock = 60.0 * kRate / (run.bpm * 24);
        const std::vector<Message> messages = ClockMessages(run, frames_per_clock);
        MidiClockFollower follower(kRate);
        FollowedSteps steps;
        std::vector<StepOnset> onsets;
        std::size_t next = 0;
        const std::int64_t end = 1000 + static_cast<std::int64_t>(run.clocks * frames_per_clock);
        for (std::int64_t start = 0; start < end; start += kCycle) {
            std::int64_t cursor = start;
            for (;;) {
                const bool message_here =
                    next < messages.size() && messages[next].frame < start + kCycle;
                const std::int64_t until = message_here ? messages[next].frame : start + kCycle;
                while (auto onset =
                           steps.Next(follower.beats(), cursor, until, StepLength::Sixteenth)) {
                    onsets.push_back(*onset);
                    steps.Played(*onset);
                    cursor = onset->frame + 1;
                }
                cursor = std::max(cursor, until);
                if (!message_here) break;
                const Message& m = messages[next++];
                const OutsideChange change =
                    follower.Receive(m.bytes.data(), static_cast<int>(m.bytes.size()), m.frame);
                if (change == OutsideChange::Started || change == OutsideChange::Relocated) {
                    steps.Resync();
                }
            }
        }
        const std::int64_t first = run.start_sixteenth < 0 ? 0 : run.start_sixteenth;
        ASSERT_GE(onsets.size(), run.clocks / 6 - 1);
        // From the second beat on the fit has settled: every step within 1 ms of the clock's own
        // beat, and no step longer or shorter than its length by more than 1 ms.
        const double tolerance = kRate / 1000.0;
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            EXPECT_EQ(onsets[i].step, first + static_cast<std::int64_t>(i)) << "onset " << i;
            if (i < 8) continue;
            const double ideal = 1000 + static_cast<double>(i) * 6 * frames_per_clock;
            EXPECT_LE(std::abs(static_cast<double>(onsets[i].frame) - ideal), tolerance)
                << "onset " << i;
            const double length = static_cast<double>(onsets[i].frame - onsets[i - 1].frame);
            EXPECT_LE(std::abs(length - 6 * frames_per_clock), tolerance) << "onset " << i;
        }
    }
}

// A second run after Stop, from a song position and at another tempo, is followed from its own
// clocks alone.
TEST(MidiClockFollowerTest, ASecondRunFollowsOnlyItsOwnClocks) {
    MidiClockFollower follower(kRate);
    const std::uint8_t start = 0xFA;
    const std::uint8_t clock = 0xF8;
    const std::uint8_t stop = 0xFC;
    const std::uint8_t resume = 0xFB;
    const std::uint8_t position[3] = {0xF2, 16, 0};  // sixteenth 16: bar 1
    follower.Receive(&start, 1, 0);
    for (int n = 0; n < 30; ++n) follower.Receive(&clock, 1, n * 1000);  // 120 bpm
    follower.Receive(&stop, 1, 30000);
    follower.Receive(position, 3, 40000);
    follower.Receive(&resume, 1, 40000);
    constexpr std::int64_t kAt150 = 800;  // frames a clock at 150 bpm
    for (int n = 0; n < 10; ++n) follower.Receive(&clock, 1, 50000 + n * kAt150);
    EXPECT_NEAR(follower.beats().anchor().bpm, 150, 1e-6);
    EXPECT_NEAR(follower.beats().BeatsAt(50000 + 9 * kAt150), 4 + 9.0 / 24, 1e-9);
}

TEST(MidiClockFollowerTest, StopHaltsAndASilentClockIsLostOnceAfterASecond) {
    MidiClockFollower follower(kRate);
    const std::uint8_t start = 0xFA;
    const std::uint8_t clock = 0xF8;
    const std::uint8_t stop = 0xFC;
    follower.Receive(&start, 1, 0);
    EXPECT_EQ(follower.Receive(&clock, 1, 10), OutsideChange::Started);
    for (int n = 1; n < 48; ++n) follower.Receive(&clock, 1, 10 + n * 1000);
    EXPECT_TRUE(follower.beats().rolling());
    const std::int64_t last = 10 + 47 * 1000;
    EXPECT_EQ(follower.Idle(last + kRate), OutsideChange::None);
    EXPECT_EQ(follower.Idle(last + kRate + 1), OutsideChange::ClockLost);
    EXPECT_FALSE(follower.beats().rolling());
    EXPECT_EQ(follower.Idle(last + 2 * kRate), OutsideChange::None);

    const std::uint8_t resume = 0xFB;
    follower.Receive(&resume, 1, last + 3 * kRate);
    EXPECT_EQ(follower.Receive(&clock, 1, last + 3 * kRate + 5), OutsideChange::Started);
    EXPECT_NEAR(follower.beats().BeatsAt(last + 3 * kRate + 5), 48.0 / 24, 1e-9);
    EXPECT_EQ(follower.Receive(&stop, 1, last + 3 * kRate + 900), OutsideChange::Stopped);
    EXPECT_FALSE(follower.beats().rolling());
}

TEST(ClockPulsesTest, PulsesKeepTheirFramesFromStartWhateverTheBlocks) {
    // 200 ms steps at 48 kHz: 9600 frames a step, 1600 a pulse.
    for (std::int64_t block : {64, 256, 1000}) {
        SCOPED_TRACE(block);
        ClockPulses pulses;
        pulses.Start(123, 1600.0);
        std::vector<std::int64_t> frames;
        for (std::int64_t from = 0; from < 48000; from += block) {
            while (auto frame = pulses.Next(from, std::min<std::int64_t>(from + block, 48000))) {
                frames.push_back(*frame);
            }
        }
        ASSERT_EQ(frames.size(), 30U);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i], 123 + static_cast<std::int64_t>(i) * 1600);
        }
    }
}

}  // namespace
}  // namespace gridlume
