// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/view_watch.h"

#include <pthread.h>

#include <utility>

namespace gridlume {

ViewWatch::ViewWatch(const EngineHost& host, std::chrono::milliseconds every,
                     std::function<void()> due)
    : host_(host), every_(every), due_(std::move(due)), thread_([this] { Run(); }) {}

ViewWatch::~ViewWatch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    thread_.join();
}

void ViewWatch::Looked() {
    // release: pairs with the acquire in Run, so that the look that follows is seen as made.
    told_.store(false, std::memory_order_release);
}

void ViewWatch::Run() {
    // Its own name, so that its time is told apart from the output's in a thread listing.
    pthread_setname_np(pthread_self(), "gridlume-view");
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now() + every_;
    while (!stop_signal_.wait_until(lock, next, [this] { return stopping_; })) {
        // The looks keep their pace; after a stall they start again from now.
        const auto now = std::chrono::steady_clock::now();
        next = next + every_ > now ? next + every_ : now + every_;
        // acquire: pairs with Looked.
        if (told_.load(std::memory_order_acquire) || !host_.HasNewView()) continue;
        told_.store(true, std::memory_order_relaxed);
        // Told while holding the lock, so that the destructor cannot return in the middle.
        due_();
    }
}

}  // namespace gridlume
