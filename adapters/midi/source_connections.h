// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace gridlume {

// The connections RtMidi cannot make itself: one input port fed by every source whose name
// contains a pattern. Each function opens a short-lived client of its own and closes it again.
// UI thread.

// The full names ("client:port") of the JACK MIDI input ports called `port` right now.
std::vector<std::string> JackMidiInputsCalled(const std::string& port);
// Connects every JACK MIDI output whose full name contains `pattern` to `destination`; returns
// the names connected.
std::vector<std::string> ConnectJackSources(const std::string& pattern,
                                            const std::string& destination);
// Subscribes this process's ALSA sequencer port called `port` to every readable port whose
// "client:port" name contains `pattern`; returns the names connected.
std::vector<std::string> ConnectAlsaSources(const std::string& pattern, const std::string& port);

}  // namespace gridlume
