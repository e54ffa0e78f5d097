// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/midi/rtmidi_words.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace gridlume {

RtMidiWords::RtMidiWords() : previous_(std::cerr.rdbuf(this)) {}

RtMidiWords::~RtMidiWords() {
    std::cerr.rdbuf(previous_);
}

int RtMidiWords::overflow(int ch) {
    if (ch == traits_type::eof()) return 0;
    if (ch == '\n') {
        EndLine();
    } else if (length_ < kLength - 1) {
        line_[length_++] = static_cast<char>(ch);
    }
    return ch;
}

void RtMidiWords::Say(const std::string& text) {
    EndLine();
    const std::size_t length = std::min(text.size(), kLength - 1);
    std::copy_n(text.begin(), length, line_.begin());
    length_ = length;
    EndLine();
}

void RtMidiWords::EndLine() {
    const std::string line = OneLine(std::string(line_.data(), length_));
    length_ = 0;
    // acquire: the UI thread has finished reading the last line it took.
    if (line.empty() || ready_.load(std::memory_order_acquire)) return;
    std::memcpy(kept_.data(), line.c_str(), line.size() + 1);
    // release: the line's bytes are visible before the flag that announces them.
    ready_.store(true, std::memory_order_release);
}

std::optional<std::string> RtMidiWords::Take() {
    // acquire: pairs with the release in EndLine.
    if (!ready_.load(std::memory_order_acquire)) return std::nullopt;
    std::string line(kept_.data());
    // release: the copy is made before the writer may overwrite the bytes.
    ready_.store(false, std::memory_order_release);
    return line;
}

std::string RtMidiWords::OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    if (const std::size_t scope = text.find("::", first); scope < text.find(' ', first)) {
        if (const std::size_t colon = text.find(": ", scope); colon != std::string::npos) {
            first = colon + 2;
        }
    }
    std::size_t last = text.find_last_not_of(' ');
    if (text[last] == '.' && last > first) --last;
    if (last < first) return {};
    return text.substr(first, last - first + 1);
}

}  // namespace gridlume
