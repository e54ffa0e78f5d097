// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/one_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace gridlume {
namespace {

// True when `text` is UTF-8 with no overlong form, no surrogate and nothing past U+10FFFF.
bool IsUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A continuation byte (0x80 to 0xBF) or a lead of 0xF8 and up matches no pattern and gets
        // length 0, which the next check refuses.
        const int length = lead < 0x80         ? 1
                           : lead >> 5 == 0x6  ? 2
                           : lead >> 4 == 0xE  ? 3
                           : lead >> 3 == 0x1E ? 4
                                               : 0;
        // The bounds check must come before the loop reads ahead: for a text ending in e2 82,
        // length is 3 with two bytes left, so it returns false here.
        if (length == 0 || at + length > text.size()) return false;
        // The shifted mask keeps just the lead's payload bits: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if (next >> 6 != 0x2) return false;
            point = point << 6 | (next & 0x3F);
        }
        // Indexed by length: the smallest code point that needs that many bytes. c0 af decodes to
        // 0x2F, below 0x80, so it is overlong.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (length > 1 && point < smallest[length]) return false;
        // ed a0 80 passes every check above and decodes to 0xD800, the first surrogate.
        if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

struct OutsideText {
    const char* name;
    std::string text;
    std::string shown;  // what Shown gives
};

void PrintTo(const OutsideText& c, std::ostream* out) {
    *out << c.name;
}

// Must stay above kTexts, which copies it during initialization; variables in one file are
// initialized in order of definition.
const std::string kLong = std::string(5000, 'a') + "\n" + std::string(5000, 'b');

// Text with nothing to escape is expected back bare; a control byte, invalid UTF-8, a quote or a
// backslash brings quotes around the whole text. C1Control splits its literal because \x9b would
// otherwise take the following "31" as more hex digits.
const OutsideText kTexts[] = {
    {"PlainName", "song.gridlume", "song.gridlume"},
    {"SpacesAndUtf8", "Grüße an ♫ 🎹.wav", "Grüße an ♫ 🎹.wav"},
    {"Newline", "two\nlines.wav", "\"two\\nlines.wav\""},
    {"CarriageReturnAndTab", "a\rb\tc", "\"a\\rb\\tc\""},
    {"TerminalEscape", "\x1b[31mred\x1b[0m", "\"\\u001b[31mred\\u001b[0m\""},
    {"BellAndDelete", "ring\a\x7f", "\"ring\\u0007\\u007f\""},
    {"C1Control",
     "a\xc2\x9b"
     "31m",
     "\"a\\u009b31m\""},
    {"NotUtf8", "\xff\xfe.wav", "\"\\xff\\xfe.wav\""},
    {"Utf8CutShort", "end\xe2\x82", "\"end\\xe2\\x82\""},
    {"OverlongSlash", "\xc0\xaf", "\"\\xc0\\xaf\""},
    {"Surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
    {"QuotesAndBackslash", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
    {"LongTextWithANewline", kLong,
     "\"" + std::string(5000, 'a') + "\\n" + std::string(5000, 'b') + "\""},
};

class OneLine : public ::testing::TestWithParam<OutsideText> {};

TEST_P(OneLine, OutsideTextIsShownEscapedAndTheMessageStaysOneLine) {
    const OutsideText& c = GetParam();
    EXPECT_EQ(Shown(c.text), c.shown);
    // The raw text goes in here, not the result of Shown, so MessageLine has to do the escaping
    // itself.
    const std::string line = MessageLine("cannot write " + c.text + ": No space left on device");
    EXPECT_EQ(line.rfind("Gridlume Synth: cannot write ", 0), 0u) << line;
    for (const char byte : line) {
        const auto value = static_cast<unsigned char>(byte);
        ASSERT_TRUE(value >= 0x20 && value != 0x7F) << "raw control byte " << int{value};
    }
    EXPECT_TRUE(IsUtf8(line)) << line;
    // What was quoted already passes through the message untouched.
    EXPECT_EQ(MessageLine(Shown(c.text)), "Gridlume Synth: " + c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, OneLine, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike Shown, Quoted puts quotes even around plain text, while Escaped gives the escapes without
// them.
TEST(QuotedText, IsAJsonStringForUtf8Text) {
    EXPECT_EQ(Quoted("plain"), "\"plain\"");
    EXPECT_EQ(Quoted("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
    EXPECT_EQ(Escaped("a\nb"), "a\\nb");
}

}  // namespace
}  // namespace gridlume
