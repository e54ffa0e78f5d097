// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "synth/engine_host.h"

namespace gridlume {

// The windows' look at what the engine plays, taken on a thread of its own: every `every` it
// looks whether the engine has published a view the windows have not taken, and only then calls
// `due`, on its own thread, once until the windows say they looked. While the engine shows
// nothing new the UI thread sleeps, and a view that is new is still told within one look.
class ViewWatch {
  public:
    ViewWatch(const EngineHost& host, std::chrono::milliseconds every, std::function<void()> due);
    // Stops the looks; `due` is not called once this returns.
    ~ViewWatch();
    ViewWatch(const ViewWatch&) = delete;
    ViewWatch& operator=(const ViewWatch&) = delete;

    // UI thread, just before it takes the engine's view: a view published from now on calls
    // `due` again. Lock-free.
    void Looked();

  private:
    void Run();

    const EngineHost& host_;
    std::chrono::milliseconds every_;
    std::function<void()> due_;
    // Set once `due` was called, until the windows looked.
    std::atomic<bool> told_{false};
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;  // under mutex_
    std::thread thread_;     // last, so that it starts once the rest is made
};

}  // namespace gridlume
