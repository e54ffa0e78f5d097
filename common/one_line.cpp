// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/one_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace gridlume {

namespace {

constexpr std::string_view kProgramPrefix = "Gridlume Synth: ";

// The length of the well-formed UTF-8 sequence of two or more bytes starting at text[at], or 0
// when there is none there (a stray continuation byte, an overlong form, a surrogate, a sequence
// cut short or beyond U+10FFFF).
std::size_t MultiByteLength(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// Appends `text` to `out` with its control bytes, C1 controls and bytes that are not UTF-8
// escaped; with `quote_marks`, double quotes and backslashes too, so that the result can stand
// between double quotes without ambiguity.
void AppendEscaped(std::string& out, std::string_view text, bool quote_marks) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::size_t length = MultiByteLength(text, at);
            if (length == 0) {
                AppendHex(out, "\\x", byte, 2);
                ++at;
            } else if (length == 2 && byte == 0xC2 &&
                       static_cast<unsigned char>(text[at + 1]) < 0xA0) {
                // U+0080..U+009F: a terminal may take these as controls as it takes ESC.
                AppendHex(out, "\\u", static_cast<unsigned char>(text[at + 1]), 4);
                at += 2;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        ++at;
        // JSON's two-character escapes for the commonest control bytes.
        constexpr std::string_view kControls = "\b\f\n\r\t";
        constexpr std::string_view kLetters = "bfnrt";
        if (const std::size_t which = kControls.find(static_cast<char>(byte));
            which != std::string_view::npos) {
            out += '\\';
            out += kLetters[which];
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            AppendHex(out, "\\u", byte, 4);
        } else if (quote_marks && (byte == '"' || byte == '\\')) {
            out += '\\';
            out += static_cast<char>(byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text, true);
    return out;
}

std::string Quoted(std::string_view text) {
    return "\"" + Escaped(text) + "\"";
}

std::string Shown(std::string_view text) {
    std::string escaped = Escaped(text);
    return escaped == text ? std::string(text) : "\"" + escaped + "\"";
}

std::string MessageLine(std::string_view line) {
    std::string out(kProgramPrefix);
    out.reserve(kProgramPrefix.size() + line.size());
    AppendEscaped(out, line, false);
    return out;
}

void SayLine(std::string_view line) {
    const std::string text = MessageLine(line) + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace gridlume
