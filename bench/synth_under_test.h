// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processes.h"

namespace gridlume::bench {

// The real program on an X display and a PulseAudio null sink of its own, played with XTest key
// events as a user's keyboard would.
class SynthUnderTest {
  public:
    // `arguments` go to the program, e.g. {"--audio", "pulse", "--period", "64"}. With
    // `realtime_server`, every thread of the private PulseAudio server runs SCHED_RR, not only
    // its sink's, as on a desktop tuned for audio; by default its main thread, which carries
    // every client's requests and data, runs at normal priority (nice -11) as a stock
    // PulseAudio's does.
    SynthUnderTest(const std::vector<std::string>& arguments, bool realtime_server);
    ~SynthUnderTest();

    // Empty when everything started; otherwise what did not.
    const std::string& failure() const { return failure_; }
    std::string server() const;  // the PulseAudio server's address
    std::string monitor() const { return pulse_.monitor(); }
    std::string Log() const;

    // Clicks the piano picture, so that the note keys reach it.
    void FocusKeyboard();
    // Takes the keyboard window's Decay slider to 0, so that a note holds after its attack.
    void HoldNotes();
    // A key event through XTest; returns CLOCK_MONOTONIC just before it was sent.
    std::int64_t Key(const char* key_name, bool press);
    // Ends the program with SIGTERM and returns its exit status.
    std::optional<int> Stop();
    // The program's process, and its exit status once it has ended within `timeout`.
    pid_t pid() const { return synth_ ? synth_->pid() : -1; }
    std::optional<int> Wait(std::chrono::milliseconds timeout) { return synth_->Wait(timeout); }
    // Gives the program's SDL audio thread SCHED_FIFO, as rtkit would on a desktop that runs it
    // (SDL2 asks rtkit alone, and this machine may have none). False when there is no such
    // thread or the grant fails.
    bool MakeSdlAudioThreadRealtime();
    // The private sound server, for freezing, killing and restarting it under the program.
    testing::PrivatePulse& pulse() { return pulse_; }

  private:
    std::string FindWindow(const std::string& title);
    void Xdo(const std::vector<std::string>& arguments);

    testing::TempDir log_;
    // A stock PulseAudio, or a PipeWire when GRIDLUME_TEST_SOUND_SERVER=pipewire.
    testing::PrivatePulse pulse_{testing::SoundServerFromEnvironment()};
    testing::PrivateDisplay display_;
    std::optional<testing::Child> synth_;
    Display* x_ = nullptr;
    std::string main_window_;
    std::string failure_;
};

}  // namespace gridlume::bench
