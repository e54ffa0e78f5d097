// SPDX-License-Identifier: GPL-3.0-or-later
// The reconnection and the bounded close, on connections to a pretend server that the test
// takes down, brings back, or makes hang while closing.
#include "sound/reconnecting_sound_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/bounded_wait.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;

// A server that connections see go away (every connection made before the loss is lost) and
// that can make closing a connection hang until it is let go.
struct PretendServer {
    std::atomic<bool> up{true};
    std::atomic<int> generation{0};
    std::atomic<int> opened{0};
    std::atomic<int> started{0};
    std::atomic<int> closed{0};
    std::mutex mutex;
    std::condition_variable let_go;
    bool hang_close = false;
    // Connections that take their tables keep each one they are given: which connection (its
    // number in opening order), which buffer, and the table's byte 100.
    bool take_tables = false;
    struct Taken {
        int connection;
        int buffer;
        int byte100;
        bool operator==(const Taken&) const = default;
    };
    std::vector<Taken> taken;

    void Kill() {
        up = false;
        ++generation;
    }
    void Release() {
        const std::lock_guard<std::mutex> lock(mutex);
        hang_close = false;
        let_go.notify_all();
    }
};

class PretendStream final : public OutputStream {
  public:
    PretendStream(std::shared_ptr<PretendServer> server, std::shared_ptr<RenderSource> source)
        : server_(std::move(server)),
          source_(std::move(source)),
          generation_(server_->generation),
          number_(server_->opened) {}
    ~PretendStream() override {
        std::unique_lock<std::mutex> lock(server_->mutex);
        server_->let_go.wait(lock, [this] { return !server_->hang_close; });
        ++server_->closed;
    }
    Status Start() override {
        ++server_->started;
        return Success();
    }
    bool Lost() const override { return server_->generation != generation_; }
    int rate() const override { return kTableRate; }
    int period_frames() const override { return 64; }
    std::string Describe() override { return "pretend output"; }
    bool TakesTables() const override { return server_->take_tables; }
    void WriteWave(int buffer, const WaveTable& table) override {
        server_->taken.push_back({number_, buffer, table[100]});
    }

  private:
    std::shared_ptr<PretendServer> server_;
    std::shared_ptr<RenderSource> source_;
    int generation_;
    int number_;
};

// The device on a pretend server, retrying every millisecond, giving up on a close after 20 ms;
// `heard` renders what the current connection's callback would play.
struct Rig {
    std::shared_ptr<PretendServer> server = std::make_shared<PretendServer>();
    std::shared_ptr<RenderSource> source;
    ReconnectingSoundDevice device{
        [this](
            const std::shared_ptr<RenderSource>& given) -> Result<std::unique_ptr<OutputStream>> {
            if (!server->up) return Failure("the pretend server is down");
            ++server->opened;
            source = given;
            return std::unique_ptr<OutputStream>(std::make_unique<PretendStream>(server, given));
        },
        1ms, 20ms};

    std::vector<std::int16_t> Heard(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
        source->Render(out.data(), frames, kTableRate);
        return out;
    }
};

WaveTable Ramp() {
    WaveTable table{};
    for (int i = 0; i < kTablePoints; ++i) table[i] = static_cast<std::uint8_t>(20 + i % 200);
    return table;
}

bool Eventually(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(ReconnectingSoundDevice, ALossIsReportedOnceAndTheReturnOncePlayingTheSameTables) {
    Rig rig;
    ASSERT_TRUE(rig.device.InitSound().ok());
    ASSERT_TRUE(rig.device.Play(0).ok());
    ASSERT_TRUE(rig.device.Play(1).ok());
    ASSERT_TRUE(rig.device.WriteWave(0, Ramp()));
    const std::vector<std::int16_t> before = rig.Heard(100);

    rig.server->Kill();
    const std::optional<std::string> loss = rig.device.TakeLossReport();
    ASSERT_TRUE(loss);
    EXPECT_FALSE(loss->empty());
    EXPECT_FALSE(rig.device.TakeLossReport());
    EXPECT_FALSE(rig.device.TakeReturnReport()) << "back while the server is still down";
    EXPECT_TRUE(Eventually([&] { return rig.server->closed == 1; })) << "the lost one stays open";
    // The program goes on writing while the output is gone; the newest table is what comes back.
    WaveTable later = Ramp();
    later[100] = 250;
    ASSERT_TRUE(rig.device.WriteWave(0, later));

    rig.server->up = true;
    ASSERT_TRUE(Eventually([&] { return rig.device.TakeReturnReport(); }));
    EXPECT_FALSE(rig.device.TakeReturnReport());
    EXPECT_FALSE(rig.device.TakeLossReport());
    EXPECT_EQ(rig.server->opened, 2);
    EXPECT_EQ(rig.server->started, 2) << "the new connection must play without another Play";
    EXPECT_EQ(rig.device.device_rate(), kTableRate);
    EXPECT_EQ(rig.device.Describe().rfind("pretend output", 0), 0u);
    // The play position went on from where the lost connection left it: 100 bytes in, so the
    // next byte heard is byte 100 of the new table, mixed with a silent buffer 1.
    const std::vector<std::int16_t> after = rig.Heard(1);
    EXPECT_EQ(before[99], (Ramp()[99] - 128) * 256);
    EXPECT_EQ(after[0], (250 - 128) * 256);
}

// An output whose connections hand the mixer their tables themselves gets every table, never
// sees one published behind its back, and a connection made after a loss starts with the newest
// table of each buffer.
TEST(ReconnectingSoundDevice, AConnectionThatTakesTablesGetsEachAndTheNewestAfterALoss) {
    Rig rig;
    rig.server->take_tables = true;
    ASSERT_TRUE(rig.device.InitSound().ok());
    ASSERT_TRUE(rig.device.Play(0).ok());
    WaveTable table = Ramp();
    table[100] = 1;
    ASSERT_TRUE(rig.device.WriteWave(0, table));
    using Taken = PretendServer::Taken;
    EXPECT_EQ(rig.server->taken, (std::vector<Taken>{{1, 0, 1}}));
    const std::vector<std::int16_t> heard = rig.Heard(200);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](std::int16_t s) { return s == 0; }))
        << "the device published a table the connection was to hand over";

    rig.server->Kill();
    ASSERT_TRUE(rig.device.TakeLossReport());
    for (int byte : {2, 3}) {
        table[100] = static_cast<std::uint8_t>(byte);
        ASSERT_TRUE(rig.device.WriteWave(0, table));
    }
    table[100] = 4;
    ASSERT_TRUE(rig.device.WriteWave(1, table));
    EXPECT_EQ(rig.server->taken.size(), 1u) << "a table went to the lost connection";

    rig.server->up = true;
    ASSERT_TRUE(Eventually([&] { return rig.device.TakeReturnReport(); }));
    EXPECT_EQ(rig.server->taken, (std::vector<Taken>{{1, 0, 1}, {2, 0, 3}, {2, 1, 4}}));
    table[100] = 5;
    ASSERT_TRUE(rig.device.WriteWave(1, table));
    EXPECT_EQ(rig.server->taken.back(), (Taken{2, 1, 5}));
}

TEST(ReconnectingSoundDevice, EveryLossIsReportedAgain) {
    Rig rig;
    ASSERT_TRUE(rig.device.InitSound().ok());
    for (int round = 0; round < 2; ++round) {
        rig.server->Kill();
        EXPECT_TRUE(rig.device.TakeLossReport()) << "round " << round;
        rig.server->up = true;
        EXPECT_TRUE(Eventually([&] { return rig.device.TakeReturnReport(); })) << "round " << round;
    }
    EXPECT_EQ(rig.server->started, 0) << "nothing played, so nothing starts";
}

TEST(ReconnectingSoundDevice, ReleasingGivesUpOnAConnectionThatWillNotClose) {
    Rig rig;
    ASSERT_TRUE(rig.device.InitSound().ok());
    ASSERT_TRUE(rig.device.Play(0).ok());
    rig.server->hang_close = true;
    rig.device.ReleaseSound();  // returns although the close is still waiting
    EXPECT_EQ(rig.server->closed, 0);
    EXPECT_FALSE(rig.device.WriteWave(0, Ramp())) << "the buffers are gone all the same";
    rig.server->Release();
    EXPECT_TRUE(Eventually([&] { return rig.server->closed == 1; }));
}

TEST(ReconnectingSoundDevice, ReleasingWhileReopeningStopsTheAttempts) {
    Rig rig;
    ASSERT_TRUE(rig.device.InitSound().ok());
    rig.server->Kill();
    ASSERT_TRUE(rig.device.TakeLossReport());
    rig.device.ReleaseSound();
    rig.server->up = true;
    const int opened = rig.server->opened;
    std::this_thread::sleep_for(20ms);  // twenty retry intervals
    EXPECT_EQ(rig.server->opened, opened);
    EXPECT_FALSE(rig.device.TakeReturnReport());
}

TEST(ReconnectingSoundDevice, AFailedOpenSaysWhy) {
    Rig rig;
    rig.server->up = false;
    const Status status = rig.device.InitSound();
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.why(), "the pretend server is down");
    EXPECT_FALSE(rig.device.Play(0).ok());
    EXPECT_FALSE(rig.device.WriteWave(1, Ramp()));
}

TEST(RunWithin, WaitsForWorkThatEndsAndGivesUpOnWorkThatDoesNot) {
    std::atomic<bool> done{false};
    EXPECT_TRUE(RunWithin([&] { done = true; }, 5s));
    EXPECT_TRUE(done);

    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(RunWithin(
        [gate, finished] {
            while (!*gate) std::this_thread::sleep_for(1ms);
            *finished = true;
        },
        10ms));
    EXPECT_FALSE(*finished);
    *gate = true;
    EXPECT_TRUE(Eventually([&] { return finished->load(); }));
}

}  // namespace
}  // namespace gridlume
