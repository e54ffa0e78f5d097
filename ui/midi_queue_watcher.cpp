// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/midi_queue_watcher.h"

#include <QSocketNotifier>

namespace gridlume {

MidiQueueWatcher::MidiQueueWatcher(MidiMessageQueue& queue, Sink sink)
    : queue_(queue), sink_(std::move(sink)) {
    const int fd = queue_.wake_fd();
    if (fd < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

MidiQueueWatcher::~MidiQueueWatcher() = default;

void MidiQueueWatcher::Drain() {
    // Cleared before popping, so that a message pushed meanwhile wakes the loop again.
    queue_.ClearWake();
    MidiMessage message;
    while (queue_.Pop(message)) sink_(message);
}

}  // namespace gridlume
