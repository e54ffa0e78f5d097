// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off of MIDI messages from the MIDI library's thread to the UI thread.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "adapters/midi/midi_message_queue.h"

namespace gridlume {
namespace {

MidiMessage Numbered(int n) {
    MidiMessage message;
    message.bytes = {0x90, static_cast<std::uint8_t>(n & 0x7F),
                     static_cast<std::uint8_t>((n >> 7) & 0x7F)};
    message.size = 3;
    return message;
}

int NumberOf(const MidiMessage& message) {
    return message.bytes[1] | (message.bytes[2] << 7);
}

// The consumer sleeps in poll() on the eventfd as the event loop does, and every message arrives
// once, in order, while a producer thread pushes as fast as it can.
TEST(MidiMessageQueue, EveryMessageCrossesOnceInOrderAndWakesTheConsumer) {
    constexpr int kMessages = 10000;
    MidiMessageQueue queue;
    ASSERT_GE(queue.wake_fd(), 0);
    std::thread producer([&queue] {
        for (int n = 0; n < kMessages; ++n) {
            while (!queue.Push(Numbered(n))) std::this_thread::yield();
        }
    });
    std::vector<int> received;
    while (received.size() < kMessages) {
        pollfd wake{queue.wake_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&wake, 1, 10000), 1) << "no wake-up after " << received.size();
        queue.ClearWake();
        MidiMessage message;
        while (queue.Pop(message)) received.push_back(NumberOf(message));
    }
    producer.join();
    for (int n = 0; n < kMessages; ++n) ASSERT_EQ(received[n], n);
}

TEST(MidiMessageQueue, AFullRingDropsTheNewestAndCountsIt) {
    MidiMessageQueue queue;
    for (std::size_t n = 0; n < MidiMessageQueue::kCapacity; ++n) {
        ASSERT_TRUE(queue.Push(Numbered(static_cast<int>(n))));
    }
    EXPECT_FALSE(queue.Push(Numbered(9999)));
    EXPECT_EQ(queue.dropped(), 1u);
    MidiMessage message;
    for (std::size_t n = 0; n < MidiMessageQueue::kCapacity; ++n) {
        ASSERT_TRUE(queue.Pop(message));
        EXPECT_EQ(NumberOf(message), static_cast<int>(n));
    }
    EXPECT_FALSE(queue.Pop(message));
    // Drained and cleared, nothing wakes the loop.
    queue.ClearWake();
    pollfd wake{queue.wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 0);
}

}  // namespace
}  // namespace gridlume
