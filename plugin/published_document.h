// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>

#include "files/pattern_document.h"

namespace gridlume {

// The document as the audio thread last left it, for the host's thread to save: a triple
// buffer, so that the writer never waits and the reader always gets a whole document.
// One writer at a time (run(), or the host's thread while run() cannot be called) and one reader
// (state save); Publish and Read are lock-free and allocate nothing.
class PublishedDocument {
  public:
    void Publish(const PatternDocument& document) {
        slots_[back_] = document;
        // acq_rel: release hands over the slot just written; acquire takes back a slot the
        // reader has finished with.
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // The newest whole document published.
    const PatternDocument& Read() {
        // relaxed: only a hint; the exchange below orders the slot's contents.
        if (middle_.load(std::memory_order_relaxed) & kFresh) {
            // acq_rel: acquire sees the writer's slot; release returns ours to it.
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        }
        return slots_[front_];
    }

  private:
    static constexpr int kIndex = 3;
    static constexpr int kFresh = 4;

    std::array<PatternDocument, 3> slots_{};
    int back_ = 0;
    std::atomic<int> middle_{1};
    int front_ = 2;
};

}  // namespace gridlume
