// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gridlume {

// The frames on the pipe between the plugin's window, a process of its own, and the library the
// host loads for it: an 8-byte header (kind, payload bytes) and then the payload.
enum class WindowFrame : std::uint32_t {
    Ready = 1,   // window → host side: uint32 window id, int32 width, int32 height
    Edits = 2,   // both ways: packed messages, 8 bytes each
    Shown = 3,   // host side → window: int32 step, lit bits, marker bits, shape1, shape2, playing
    Meters = 4,  // host side → window: the meter frame's bytes
    Resize = 5,  // window → host side: int32 width, int32 height
    Failed = 6,  // window → host side: one line saying why the window could not open
    Show = 7,    // host side → window: show the windows again, as they were when hidden
    Hide = 8,    // host side → window: hide every window, keeping what they hold
};

// Far more than the largest frame (a meter frame); anything larger is a broken pipe.
inline constexpr std::uint32_t kMaxWindowFrameBytes = 1 << 20;

inline void AppendWindowFrame(std::string& out, WindowFrame kind, const void* payload,
                              std::uint32_t bytes) {
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(kind), bytes};
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    out.append(static_cast<const char*>(payload), bytes);
}

// Gathers bytes as they arrive and hands out whole frames.
class WindowFrameReader {
  public:
    void Feed(const char* data, std::size_t size) { buffer_.append(data, size); }

    // The next whole frame, if one has arrived; false also when the stream is broken, which
    // `broken()` then tells.
    bool Next(WindowFrame& kind, std::string& payload) {
        if (buffer_.size() < 8) return false;
        std::uint32_t header[2];
        std::memcpy(header, buffer_.data(), sizeof header);
        if (header[1] > kMaxWindowFrameBytes) {
            broken_ = true;
            return false;
        }
        if (buffer_.size() < 8 + header[1]) return false;
        kind = static_cast<WindowFrame>(header[0]);
        payload.assign(buffer_, 8, header[1]);
        buffer_.erase(0, 8 + header[1]);
        return true;
    }
    bool broken() const { return broken_; }

  private:
    std::string buffer_;
    bool broken_ = false;
};

}  // namespace gridlume
