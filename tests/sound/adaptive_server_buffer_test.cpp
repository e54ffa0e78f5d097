// SPDX-License-Identifier: GPL-3.0-or-later
// When the server buffer grows and when it shrinks, in virtual time.
#include "sound/adaptive_server_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace gridlume {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const ServerBufferBounds kBounds{.least_frames = 128,
                                 .most_frames = 1024,
                                 .settle = milliseconds(250),
                                 .busy_wait_frames = 300,
                                 .busy_quiet = seconds(30),
                                 .quiet = seconds(10),
                                 .longest_quiet = seconds(40),
                                 .most_floor_frames = 128};

// One event at a time: an underflow or a quiet tick at a time in milliseconds, and the size the
// buffer should have after it; an underflow may tell how long the stream was left unasked.
struct Event {
    enum Kind { kUnderflow, kQuiet } kind;
    int at_ms;
    int frames_after;
    int late_frames = 0;
};

struct Script {
    const char* name;
    std::vector<Event> events;
    // How far the size it shrinks back to may rise; at the least, every shrink goes there.
    int most_floor_frames = 128;
};

class AdaptiveServerBufferScripts : public ::testing::TestWithParam<Script> {};

TEST_P(AdaptiveServerBufferScripts, FollowsTheScript) {
    ServerBufferBounds bounds = kBounds;
    bounds.most_floor_frames = GetParam().most_floor_frames;
    AdaptiveServerBuffer buffer(bounds, milliseconds(0));
    ASSERT_EQ(buffer.frames(), 128);
    int before = buffer.frames();
    for (const Event& event : GetParam().events) {
        const auto at = milliseconds(event.at_ms);
        const std::optional<int> changed = event.kind == Event::kUnderflow
                                               ? buffer.Underflowed(at, event.late_frames)
                                               : buffer.Quiet(at);
        EXPECT_EQ(buffer.frames(), event.frames_after) << "at " << event.at_ms << " ms";
        // A change is reported exactly when the size moves, and as the new size.
        if (event.frames_after != before) {
            EXPECT_EQ(changed, std::optional<int>(event.frames_after)) << "at " << event.at_ms;
        } else {
            EXPECT_EQ(changed, std::nullopt) << "at " << event.at_ms << " ms";
        }
        before = buffer.frames();
    }
}

using E = Event;
INSTANTIATE_TEST_SUITE_P(
    Cases, AdaptiveServerBufferScripts,
    ::testing::Values(
        Script{"QuietStaysAtTheLeast", {{E::kQuiet, 5'000, 128}, {E::kQuiet, 60'000, 128}}},
        Script{"TheFirstUnderflowGrowsAtOnce", {{E::kUnderflow, 3'000, 256}}},
        Script{"UnderflowsWhileItSettlesDoNotGrowIt",
               {{E::kUnderflow, 1'000, 256},
                {E::kUnderflow, 1'100, 256},
                {E::kUnderflow, 1'249, 256},
                {E::kUnderflow, 1'250, 512}}},
        Script{"GrowthStopsAtTheMost",
               {{E::kUnderflow, 0, 256},
                {E::kUnderflow, 300, 512},
                {E::kUnderflow, 600, 1024},
                {E::kUnderflow, 900, 1024},
                {E::kUnderflow, 5'000, 1024}}},
        Script{"ShrinksAStepAfterEachQuietWhile",
               {{E::kUnderflow, 0, 256},
                {E::kUnderflow, 300, 512},
                {E::kQuiet, 10'299, 512},
                {E::kQuiet, 10'300, 256},
                {E::kQuiet, 15'000, 256},
                {E::kQuiet, 20'300, 128},
                {E::kQuiet, 40'000, 128}}},
        Script{"AnUnderflowRestartsTheQuietWhile",
               {{E::kUnderflow, 0, 256},
                {E::kUnderflow, 9'000, 512},
                {E::kQuiet, 12'000, 512},
                {E::kQuiet, 19'000, 256}}},
        Script{"AnUnderflowSoonAfterAShrinkGrowsAgainAtOnce",
               {{E::kUnderflow, 0, 256}, {E::kQuiet, 10'000, 128}, {E::kUnderflow, 10'050, 256}}},
        // 256 -> 128 at 10 s ran dry at 12 s: the next shrink waits the busy quiet while, 30 s,
        // and after another early one twice that, but no longer than 40 s.
        Script{"AShrinkThatRunsDryWaitsTheBusyQuietWhileAndLonger",
               {{E::kUnderflow, 0, 256},
                {E::kQuiet, 10'000, 128},
                {E::kUnderflow, 12'000, 256},
                {E::kQuiet, 41'999, 256},
                {E::kQuiet, 42'000, 128},
                {E::kUnderflow, 43'000, 256},
                {E::kQuiet, 82'999, 256},
                {E::kQuiet, 83'000, 128},
                {E::kUnderflow, 84'000, 256},
                {E::kQuiet, 123'999, 256},
                {E::kQuiet, 124'000, 128}}},
        // Both shrinks hold: the quiet while comes back down by halves.
        Script{"ShrinksThatHoldShortenTheQuietWhileAgain",
               {{E::kUnderflow, 0, 256},
                {E::kQuiet, 10'000, 128},
                {E::kUnderflow, 11'000, 256},
                {E::kUnderflow, 13'100, 512},
                {E::kQuiet, 43'099, 512},
                {E::kQuiet, 43'100, 256},
                {E::kUnderflow, 80'000, 512},
                {E::kQuiet, 109'999, 512},
                {E::kQuiet, 110'000, 256},
                {E::kQuiet, 124'999, 256},
                {E::kQuiet, 125'000, 128}}},
        // A wait no longer than the buffer grows it by a doubling, as an unknown one does.
        Script{"AShortWaitDoublesIt", {{E::kUnderflow, 1'000, 256, 100}}},
        // 300 frames held twice over: 600, which the third doubling of 128 holds.
        Script{"ALongWaitGrowsItToHoldTheWaitTwice", {{E::kUnderflow, 1'000, 1024, 300}}},
        Script{"AWaitPastTheMostGrowsItToTheMost", {{E::kUnderflow, 1'000, 1024, 5'000}}},
        // The wait is told a tick after the underflow that doubled the buffer: it grows on while
        // it settles, and only then.
        Script{"AWaitToldWhileItSettlesGrowsItFurther",
               {{E::kUnderflow, 1'000, 256},
                {E::kUnderflow, 1'050, 256, 100},
                {E::kUnderflow, 1'100, 512, 200},
                {E::kUnderflow, 1'150, 512}}},
        // Left unasked for longer than the busy wait: the machine is busy, and the buffer holds
        // for the busy quiet while before it comes down a step each quiet while again.
        Script{"ABusyMachineKeepsItsBufferForTheBusyQuietWhile",
               {{E::kUnderflow, 0, 1024, 400},
                {E::kQuiet, 10'000, 1024},
                {E::kQuiet, 29'999, 1024},
                {E::kQuiet, 30'000, 512},
                {E::kQuiet, 39'999, 512},
                {E::kQuiet, 40'000, 256},
                {E::kQuiet, 50'000, 128}}},
        Script{"AWaitNoLongerThanTheBusyWaitIsNotBusy",
               {{E::kUnderflow, 0, 1024, 300}, {E::kQuiet, 10'000, 512}}},
        // However far the buffer has grown before it, as a busy machine's first waits grow it.
        Script{"ALongWaitOnAGrownBufferIsBusyAllTheSame",
               {{E::kUnderflow, 0, 256},
                {E::kUnderflow, 3'000, 512},
                {E::kUnderflow, 6'000, 1024, 301},
                {E::kQuiet, 16'000, 1024},
                {E::kQuiet, 36'000, 512}}},
        // Underflows at the most still keep a busy machine's buffer.
        Script{"UnderflowsAtTheMostRestartTheBusyQuietWhile",
               {{E::kUnderflow, 0, 1024, 2'000},
                {E::kUnderflow, 20'000, 1024},
                {E::kQuiet, 49'999, 1024},
                {E::kQuiet, 50'000, 512}}},
        // After a whole quiet while at the least size, a new spell starts from the first while.
        Script{"AQuietWhileAtTheLeastForgives",
               {{E::kUnderflow, 0, 256},
                {E::kQuiet, 10'000, 128},
                {E::kUnderflow, 11'000, 256},
                {E::kQuiet, 41'000, 128},
                {E::kQuiet, 71'000, 128},
                {E::kUnderflow, 80'000, 256},
                {E::kQuiet, 90'000, 128}}},
        // Dry at the least on a machine that is not busy: the buffer no longer shrinks back
        // under the size that held, however long it stays quiet.
        Script{"ADryRunAtTheLeastRaisesTheFloor",
               {{E::kUnderflow, 1'000, 256}, {E::kQuiet, 11'000, 256}, {E::kQuiet, 600'000, 256}},
               512},
        Script{"AShortWaitAtTheLeastRaisesTheFloorAllTheSame",
               {{E::kUnderflow, 1'000, 256, 100}, {E::kQuiet, 60'000, 256}},
               512},
        // Dry again at the raised floor: it doubles again, up to its most, and what grows past
        // that comes back down to it.
        Script{"TheFloorRisesByDoublingsUpToItsMost",
               {{E::kUnderflow, 0, 256},
                {E::kQuiet, 10'000, 256},
                {E::kUnderflow, 20'000, 512},
                {E::kUnderflow, 30'000, 1024},
                {E::kQuiet, 40'000, 512},
                {E::kQuiet, 600'000, 512}},
               512},
        // One late spell that runs the stream dry twice, the second time while the growth to
        // the raised floor settles, raises the floor once.
        Script{"ASecondDryRunWhileAGrowthSettlesLeavesTheFloor",
               {{E::kUnderflow, 0, 256},
                {E::kUnderflow, 100, 512, 200},
                {E::kQuiet, 10'100, 256},
                {E::kQuiet, 600'000, 256}},
               512},
        // A busy machine's waits say nothing of its quiet jitter, and a stream that runs dry
        // above the floor has not run dry at it: the buffer comes back down to the least.
        Script{"BusyWaitsAndDryRunsAboveTheFloorLeaveIt",
               {{E::kUnderflow, 0, 1024, 400},
                {E::kQuiet, 30'000, 512},
                {E::kQuiet, 40'000, 256},
                {E::kUnderflow, 41'000, 512},
                {E::kQuiet, 71'000, 256},
                {E::kQuiet, 100'999, 256},
                {E::kQuiet, 101'000, 128},
                {E::kQuiet, 200'000, 128}},
               512}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(AdaptiveServerBuffer, BoundsThatLeaveNoRoomNeverMove) {
    AdaptiveServerBuffer buffer({.least_frames = 256, .most_frames = 256}, milliseconds(0));
    EXPECT_EQ(buffer.Underflowed(milliseconds(1)), std::nullopt);
    EXPECT_EQ(buffer.Quiet(seconds(100)), std::nullopt);
    EXPECT_EQ(buffer.frames(), 256);
}

}  // namespace
}  // namespace gridlume
