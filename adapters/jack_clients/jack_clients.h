// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace gridlume {

// libjack keeps one state per process, shared by every client it opens, and lets it go only when
// the last of them closes. Once the server has gone away that state still points at it, and a
// client opened on a new server before every old one has closed is broken: it sees no ports, and
// closing it crashes. So the program's JACK clients (the output's, the MIDI port's, the short-lived
// ones that make connections) are counted here: a loss that any of them sees stands for every one
// open on that server, and no client opens until each lost one has closed.
// Any thread except JACK's process thread: it takes a lock.
class JackClients {
  public:
    // The server as the clients opened on it know it; a new one begins with each loss.
    using Generation = std::uint64_t;

    // Before opening a client: the generation to open it in, or empty while a client of a lost
    // server is still open (open nothing then, and try again later).
    static std::optional<Generation> BeginOpen();
    // After BeginOpen, once a long-lived client (not one that only makes connections) is open.
    static void Opened(Generation generation);
    // After BeginOpen, once the client has closed or did not open; `opened` when Opened was said.
    static void Closed(Generation generation, bool opened);
    // A client of `generation` was told that its server went away.
    static void ServerLost(Generation generation);
    // True once any client of `generation` has been told its server went away.
    static bool Lost(Generation generation);
    // True while a long-lived client is open on the server as it is now.
    static bool AnyOpen();
};

}  // namespace gridlume
