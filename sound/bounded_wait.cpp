// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/bounded_wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace gridlume {

bool RunWithin(std::function<void()> work, std::chrono::milliseconds limit) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared, so that a thread given up on still has somewhere to say it finished.
    auto done = std::make_shared<Done>();
    std::thread worker([done, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // whatever the work owned goes now, not when the thread object does
        const std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->mutex);
    const bool finished = done->changed.wait_for(lock, limit, [&] { return done->done; });
    lock.unlock();
    if (finished) {
        worker.join();
    } else {
        worker.detach();
    }
    return finished;
}

}  // namespace gridlume
