// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <streambuf>
#include <string>

namespace gridlume {

// Keeps what RtMidi writes to std::cerr off the terminal for as long as it lives: its warnings
// before an error callback can be set, and the lines its ALSA input thread prints by itself. The
// first line said since the last Take waits for the UI thread; later ones are dropped until then.
// One writer at a time, lock-free: the UI thread while a port opens, then RtMidi's own thread,
// which starts after the opening and is gone before the port closes.
class RtMidiWords final : public std::streambuf {
  public:
    // Takes std::cerr over; hands it back when it goes.
    RtMidiWords();
    ~RtMidiWords() override;
    RtMidiWords(const RtMidiWords&) = delete;
    RtMidiWords& operator=(const RtMidiWords&) = delete;

    // The writer: keeps `text` as if it had been written, ending any line begun.
    void Say(const std::string& text);
    // The UI thread: the line that waits, once; empty when none does.
    std::optional<std::string> Take();

    // RtMidi's words as part of one of our lines: on one line, without the
    // "MidiInAlsa::initialize: " that names its own function, and without a full stop, since our
    // line goes on after them.
    static std::string OneLine(std::string text);

  protected:
    int overflow(int ch) override;

  private:
    void EndLine();

    static constexpr std::size_t kLength = 200;
    // The writer's line so far.
    std::array<char, kLength> line_{};
    std::size_t length_ = 0;
    // Written by the writer while `ready_` is false, read by the UI thread while it is true.
    std::array<char, kLength> kept_{};
    std::atomic<bool> ready_{false};
    std::streambuf* previous_;
};

}  // namespace gridlume
