// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/command_line/manual_page.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "adapters/command_line/command_line.h"

namespace gridlume {
namespace {

// Only hyphens are escaped, so "--render" becomes "\-\-render". A backslash, or a dot or quote
// that starts a line, passes through as it is, so a help text holding one would need more here
// before it could be compared with the page.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The date is fixed, so the header line can be compared character for character.
std::string Page() {
    return ManualPage(UsageText(), VersionText(), "2026-12-22");
}

// Read the options back out of --help as a user sees them, and find each in the page with its
// whole description: an option the page lost or cut short fails here.
TEST(ManualPage, CarriesEveryOptionOfTheHelpWithItsDescription) {
    const std::string page = Page();
    std::istringstream usage(UsageText());
    int options = 0;
    std::string names;
    std::string description;
    // Checks the option gathered so far and empties both strings for the next one. With no names
    // gathered it does nothing, so calling it before the first option or twice at the end is
    // harmless and does not raise the count.
    const auto check = [&] {
        if (names.empty()) return;
        ++options;
        // The first name is enough to find the entry: "-q, --quiet" is cut at the comma to "-q",
        // and a lone name with no space or comma is taken whole.
        const std::string first = Roff(names.substr(0, names.find_first_of(" ,")));
        EXPECT_NE(page.find(".TP\n\\fB" + first + "\\fR"), std::string::npos) << names;
        // The newlines on both sides make the description match a whole line of the page, so one
        // that is cut short or runs on is not found.
        EXPECT_NE(page.find("\n" + Roff(description) + "\n"), std::string::npos) << description;
        names.clear();
        description.clear();
    };
    bool in_options = false;
    for (std::string line; std::getline(usage, line);) {
        if (line == "Options:") {
            in_options = true;
        } else if (in_options && line.empty()) {
            // An empty line ends the list, and the last option is still waiting to be checked.
            in_options = false;
            check();
        } else if (in_options) {
            const std::size_t text = line.find_first_not_of(' ');
            // A dash as the first character after the indent starts a new option; anything else
            // continues the description. A wrapped description line must therefore not begin with
            // a dash.
            if (line[text] == '-') {
                check();
                // Two spaces part the names from the description, as single ones occur within the
                // names. In "  -q, --quiet           Say less." text is 2 and gap is 13, which
                // gives the 11 characters "-q, --quiet". With no gap the length is still huge, so
                // the rest of the line is all names and the description comes from the lines
                // below.
                const std::size_t gap = line.find("  ", text);
                names = line.substr(text, gap - text);
                if (gap != std::string::npos)
                    description = line.substr(line.find_first_not_of(' ', gap));
            } else {
                description += (description.empty() ? "" : " ") + line.substr(text);
            }
        }
    }
    // Needed when the help ends with its options and no empty line follows them.
    check();
    // Without this the test would pass having compared nothing if the heading or the layout
    // changed.
    EXPECT_GT(options, 1) << "the options were not found in --help";
}

TEST(ManualPage, SaysWhatItsHeaderAndSectionsNeed) {
    const std::string page = Page();
    const char* expected[] = {
        ".TH GRIDLUME 1 \"2026-12-22\" \"Gridlume Synth 0.1.0\" \"User Commands\"\n",
        ".SH SYNOPSIS\ngridlume [OPTION...] [FILE]\n.br\ngridlume \\-\\-render IN",
        ".SH NOTE KEYS\nClick the piano picture",
        ".SH MIDI NOTES\nNote \\-\\-midi\\-base + k plays harmonic k + 1",
        ".SH EXIT STATUS\n",
        ".TP\n128 + N\nA \\-\\-render was stopped by signal N (130 for Ctrl+C",
        ".SH SEE ALSO\n",
    };
    for (const char* fragment : expected) {
        EXPECT_NE(page.find(fragment), std::string::npos) << fragment << "\n" << page;
    }
}

// Text that roff would misread: each case is a usage text and what its page must hold.
TEST(ManualPage, EscapesWhatRoffWouldMisread) {
    // A line that begins with a dot or a quote would be taken by roff as a request, hence the \&
    // before it. The last two cases mark the border between a short label, which becomes a
    // heading, and a sentence that merely holds a colon.
    const struct {
        const char* usage;
        const char* expected;
    } cases[] = {
        {"Options:\n  --dry-run N           Pretend.\n",
         ".TP\n\\fB\\-\\-dry\\-run\\fR \\fIN\\fR\nPretend.\n"},
        {"Options:\n  -q, --quiet           Say less.\n",
         ".TP\n\\fB\\-q\\fR, \\fB\\-\\-quiet\\fR\nSay less.\n"},
        {"Options:\n  --a-very-long-option VALUE\n                        On the next line.\n",
         "\\fB\\-\\-a\\-very\\-long\\-option\\fR \\fIVALUE\\fR\nOn the next line.\n"},
        {".gridlume files open at start-up.\n", "\n\\&.gridlume files open at start\\-up.\n"},
        {"'quoted' first.\n", "\n\\&'quoted' first.\n"},
        {"A back\\slash.\n", "\nA back\\eslash.\n"},
        {"Note keys: play them.\n", ".SH NOTE KEYS\nPlay them.\n"},
        {"A long sentence: not a label.\n", ".SH DESCRIPTION\nA long sentence: not a label.\n"},
    };
    for (const auto& c : cases) {
        const std::string page = ManualPage(c.usage, "Gridlume Synth 0.1.0", "2026-12-22");
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.usage << "\n" << page;
    }
}

}  // namespace
}  // namespace gridlume
