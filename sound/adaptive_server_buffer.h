// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

namespace gridlume {

// How far a sound server's buffer may move, and how fast. On a quiet machine the smallest
// buffer keeps a key's sound a few milliseconds away; when the server's own thread wakes late
// (a busy machine, a server of normal priority) the stream runs dry and the buffer must hold
// more to ride it out.
struct ServerBufferBounds {
    int least_frames = 128;
    int most_frames = 16384;
    // Underflows this soon after a growth come from the same late spell, while the larger
    // buffer fills: they do not grow it again, unless they tell of a later wake-up.
    std::chrono::nanoseconds settle = std::chrono::milliseconds(250);
    // A stream left unasked for longer than `busy_wait_frames` was late far beyond a quiet
    // machine's jitter, as on a machine with every core busy, whose late wake-ups come for as
    // long as the load lasts: no shrink then comes before `busy_quiet` has passed without an
    // underflow.
    int busy_wait_frames = 882;  // 20 ms at 44100 Hz
    std::chrono::nanoseconds busy_quiet = std::chrono::seconds(60);
    // A buffer without an underflow for this long is halved, a step at a time.
    std::chrono::nanoseconds quiet = std::chrono::seconds(10);
    // A shrink that the stream does not survive for a quiet while was too early, the load not
    // being over: the next quiet while is twice as long and at least `busy_quiet`, up to this;
    // one that holds halves it again.
    std::chrono::nanoseconds longest_quiet = std::chrono::seconds(80);
    // The least size it shrinks back to starts at `least_frames`. A stream that runs dry at
    // that size while the machine is not busy has shown that this machine's quiet jitter
    // outlasts it: the size it shrinks back to doubles, up to this, and stays for the
    // stream's life. Its key from a rest then sounds a little later, but a held note no
    // longer breaks up each time the buffer comes back down.
    int most_floor_frames = 512;
};

// Chooses a stream's server buffer from its underflows, in the time the caller gives: doubles it
// when the stream runs dry, or grows it at once to hold twice the wait that ran it dry, halves it
// after each quiet while, down to a floor that rises each time the stream runs dry at it on a
// machine that is not busy, always within the bounds, and waits longer before shrinking again
// when the last shrink ran dry or the machine was busy. Sizes stay the least times a power of
// two.
// Keeps no clock of its own, so it runs the same in real and virtual time.
// One thread at a time.
class AdaptiveServerBuffer {
  public:
    using Time = std::chrono::nanoseconds;

    // Starts at the least size, quiet since `start`.
    AdaptiveServerBuffer(ServerBufferBounds bounds, Time start);

    int frames() const { return frames_; }
    // The least it now shrinks back to.
    int floor_frames() const { return floor_; }
    // How long the buffer must now stay quiet before it shrinks.
    Time quiet_while() const { return quiet_; }

    // The stream ran dry at `now`, left unasked for `late_frames` (0 when that is not known; a
    // later call may tell it): the new size when it grows, empty when it stays.
    std::optional<int> Underflowed(Time now, int late_frames = 0);
    // Time has passed to `now` without an underflow since the last call: the new size when it
    // shrinks, empty when it stays.
    std::optional<int> Quiet(Time now);

  private:
    ServerBufferBounds bounds_;
    int frames_;
    int floor_;
    Time last_change_;
    Time last_underflow_;
    std::optional<Time> last_growth_;
    std::optional<Time> last_shrink_;
    Time quiet_;
    bool busy_ = false;  // a wait longer than busy_wait_frames, and no shrink since
};

}  // namespace gridlume
