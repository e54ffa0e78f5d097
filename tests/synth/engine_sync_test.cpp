// SPDX-License-Identifier: GPL-3.0-or-later
// The engine following the studio's time as the JACK output's callback drives it: a transport
// read at the start of each period places the steps on the master's sixteenths, and the clock
// it sends at its own speed comes 24 to a quarter note, on frames that never drift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/engine_host.h"

namespace gridlume {
namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 256;

struct Played {
    int step;
    std::int64_t frame;
};

// The transport at `frame` of a master that rolls at 120 bpm for two bars, then at 150.
TransportReading MasterAt(std::int64_t frame) {
    constexpr std::int64_t kChange = 2 * 4 * kRate / 2;  // two bars of 120 bpm
    const double beats = frame < kChange ? frame * 2.0 / kRate
                                         : 8 + static_cast<double>(frame - kChange) * 2.5 / kRate;
    TransportReading reading;
    reading.transport_frame = frame;
    reading.rolling = true;
    reading.has_bbt = true;
    reading.bbt.bar = std::floor(beats / 4);
    reading.bbt.bar_beat = beats - reading.bbt.bar * 4;
    reading.bbt.bpm = frame < kChange ? 120 : 150;
    reading.bbt.speed = 1;
    return reading;
}

// The frame where sixteenth `step` of that master begins.
std::int64_t MasterOnset(std::int64_t step) {
    const double beats = step / 4.0;
    const double frame = beats <= 8 ? beats * kRate / 2 : 4.0 * kRate + (beats - 8) * kRate / 2.5;
    return static_cast<std::int64_t>(std::ceil(frame - 1e-9));
}

TEST(EngineSync, StepsFallOnTheTransportsSixteenthsThroughATempoChange) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    host->SetSync(SyncSource::JackTransport, StepLength::Sixteenth, false);
    Synth& synth = host->engine().synth();
    std::vector<Played> played;
    std::int16_t sample = 0;
    const std::int64_t total = 5 * kRate;
    for (std::int64_t start = 0; start < total; start += kPeriod) {
        host->ReadTransport(MasterAt(start));
        // One frame at a time, to see the frame of each step.
        for (int i = 0; i < kPeriod && host->frame() < total; ++i) {
            const std::int16_t before = synth.pattern().stepno();
            const std::int64_t frame = host->frame();
            host->Render(&sample, 1, kRate);
            if (synth.pattern().stepno() != before) played.push_back({before, frame});
        }
    }
    // Two bars at 120 (32 sixteenths in 4 s) and a second at 150 (10 sixteenths).
    ASSERT_EQ(played.size(), 42U);
    const int count = synth.pattern().step_count();
    for (std::size_t n = 0; n < played.size(); ++n) {
        EXPECT_EQ(played[n].step, static_cast<int>(n % count)) << "step " << n;
        EXPECT_LE(std::llabs(played[n].frame - MasterOnset(static_cast<std::int64_t>(n))), 1)
            << "step " << n;
    }
    ASSERT_TRUE(host->TakeView());
    EXPECT_TRUE(host->view().led_from_outside);
    EXPECT_TRUE(host->view().lamp);
    // The master stops: the steps halt and the lamp goes out.
    TransportReading stopped = MasterAt(total);
    stopped.rolling = false;
    host->ReadTransport(stopped);
    host->Render(&sample, 1, kRate);
    ASSERT_TRUE(host->TakeView());
    EXPECT_FALSE(host->view().lamp);
    EXPECT_FALSE(synth.transport().lamp_on());
}

TEST(EngineSync, WithoutATimebaseMasterTheStepsPlayFreeAndItIsSaidOnce) {
    auto host = std::make_unique<EngineHost>(kRate);
    ASSERT_TRUE(host->StartUp().ok());
    host->SetSync(SyncSource::JackTransport, StepLength::Sixteenth, false);
    host->Post({EngineMessage::Kind::Play});
    std::vector<std::int16_t> out(kPeriod);
    TransportReading reading;
    reading.rolling = true;
    for (int period = 0; period < 400; ++period) {
        host->ReadTransport(reading);
        host->Render(out.data(), kPeriod, kRate);
        reading.transport_frame += kPeriod;
    }
    ASSERT_TRUE(host->TakeView());
    EXPECT_EQ(host->view().outside_notices, kNoticeNoTimebaseMaster);
    EXPECT_FALSE(host->view().led_from_outside);
    // The steps ran at their own speed all the same.
    EXPECT_TRUE(host->engine().synth().transport().lamp_on());
    EXPECT_NE(host->engine().synth().pattern().stepno(), 0);
}

TEST(EngineSync, SentClockIsTwentyFourAQuarterAtTheSequencersSpeed) {
    for (int speed : {125, 200, 93}) {
        SCOPED_TRACE(speed);
        auto host = std::make_unique<EngineHost>(kRate);
        ASSERT_TRUE(host->StartUp().ok());
        host->SetSync(SyncSource::Own, StepLength::Sixteenth, true);
        host->Post({EngineMessage::Kind::SetSpeed, static_cast<std::int16_t>(speed)});
        host->Post({EngineMessage::Kind::Play});
        std::vector<std::int16_t> out(kPeriod);
        std::vector<std::int64_t> clocks;
        int starts = 0;
        int stops = 0;
        const int periods = 10 * kRate / kPeriod;
        for (int period = 0; period <= periods; ++period) {
            if (period == periods) host->Post({EngineMessage::Kind::Stop});
            const std::int64_t start = host->frame();
            host->Render(out.data(), kPeriod, kRate);
            host->TakeOutgoing(start, [&](int offset, std::uint8_t byte) {
                ASSERT_GE(offset, 0);
                ASSERT_LT(offset, kPeriod);
                if (byte == 0xF8) clocks.push_back(start + offset);
                if (byte == 0xFA) ++starts;
                if (byte == 0xFC) ++stops;
            });
        }
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(stops, 1);
        // Six pulses a step: a step every `speed` ms.
        const double frames_per_pulse = speed * kRate / 6000.0;
        ASSERT_NEAR(static_cast<double>(clocks.size()), 10.0 * kRate / frames_per_pulse, 1.0);
        for (std::size_t n = 0; n < clocks.size(); ++n) {
            EXPECT_LE(std::abs(static_cast<double>(clocks[n] - clocks[0]) - n * frames_per_pulse),
                      1.0)
                << "pulse " << n;
        }
    }
}

}  // namespace
}  // namespace gridlume
