// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "adapters/midi/midi_message_queue.h"

class QSocketNotifier;

namespace gridlume {

// Takes what waits in a MidiMessageQueue on the UI thread as soon as the queue's eventfd wakes
// the event loop, so a message waits for no timer tick; each one goes to `sink`, oldest first.
// UI thread only; the queue must outlive the watcher.
class MidiQueueWatcher {
  public:
    using Sink = std::function<void(const MidiMessage&)>;

    MidiQueueWatcher(MidiMessageQueue& queue, Sink sink);
    ~MidiQueueWatcher();
    MidiQueueWatcher(const MidiQueueWatcher&) = delete;
    MidiQueueWatcher& operator=(const MidiQueueWatcher&) = delete;

    // False when the queue has no eventfd to watch, and nothing will ever be taken.
    bool watching() const { return notifier_ != nullptr; }

  private:
    void Drain();

    MidiMessageQueue& queue_;
    Sink sink_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace gridlume
