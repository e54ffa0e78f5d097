// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace gridlume {

// How a request for real-time scheduling went.
struct RealtimeOutcome {
    bool granted = false;
    std::string how;  // e.g. "SCHED_FIFO priority 10 (through rtkit)", or why it was refused
};

// Asks for real-time FIFO scheduling for the calling thread: directly where the process may
// (root, or a real-time limit from the session), otherwise through rtkit on the system bus,
// which most desktops run for exactly this. Blocking; call it once on the thread concerned,
// before it carries sound.
RealtimeOutcome MakeThisThreadRealtime(int priority);

}  // namespace gridlume
