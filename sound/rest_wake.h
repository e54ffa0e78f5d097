// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace gridlume {

// The wake-up of an output that rests while its source's frames are certainly silence: the
// output's thread sleeps on `fd()`, and whoever posts to the source signals it, at most once a
// rest. An eventfd, so that the output's own event loop can wait on it beside its server.
//
// The hand-off is the usual pair of stores and loads on two flags: the audio thread arms, then
// looks for anything posted; a poster posts, then looks whether a rest is armed. Each side
// fences between its store and its load, so at least one of them sees the other: a message
// posted while the output falls asleep either keeps it awake or wakes it.
class RestWake {
  public:
    RestWake();
    ~RestWake();
    RestWake(const RestWake&) = delete;
    RestWake& operator=(const RestWake&) = delete;

    // Any thread: readable while a wake-up is due; -1 when none could be made (the output then
    // never rests).
    int fd() const { return fd_; }

    // The audio thread, once it has found its source at rest: from now on a post signals fd().
    // The caller must then look once more for anything posted, and Cancel if it finds some.
    // Lock-free, no system call.
    void Arm();
    // The audio thread: the rest is off before it began. Lock-free, no system call; a poster
    // that saw the rest armed may still signal fd(), which wakes the output once for nothing.
    void Cancel();
    // The audio thread, woken through fd(): empties it. One read of the eventfd.
    void Drain();
    // The audio thread, for an output that looks instead of sleeping on fd(): true while the rest
    // it armed is neither posted to nor cancelled. Once false, whatever was posted is in the
    // source's queue. Lock-free, no system call.
    bool armed() const {
        // acquire: pairs with the fence before the poster's exchange in Posted.
        return armed_.load(std::memory_order_acquire);
    }

    // Any thread, after its message is in the source's queue: wakes a resting output. At most
    // one write of the eventfd a rest; none while the output plays.
    void Posted();

  private:
    int fd_ = -1;
    std::atomic<bool> armed_{false};
};

}  // namespace gridlume
