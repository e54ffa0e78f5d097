// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/command_line/manual_page.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace gridlume {

namespace {

// Plain text made safe for roff: a backslash is roff's escape, "-" would be a hyphen rather
// than the minus a shell needs, and a line led by "." or "'" would be read as a request.
std::string Escaped(const std::string& text) {
    // One pass over the input, so the backslashes added for "-" are not escaped a second time.
    // Text must go through here just once, and roff's own requests and font changes must not go
    // through at all.
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // "\&" is a character of no width that keeps the "." or "'" from being first on the line. Only
    // the start of the text is looked at, so callers pass text without line breaks.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

// Splits the text at blank lines; several in a row count as one. No paragraph returned is empty,
// which lets ManualPage take front() of each without asking.
std::vector<std::vector<std::string>> Paragraphs(const std::string& text) {
    // One empty paragraph to begin with, so back() is valid from the first line on.
    std::vector<std::vector<std::string>> paragraphs(1);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(line);
        }
    }
    // Left over when the text is empty or ends in a blank line.
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// Only spaces are taken off, not tabs. Text of nothing but spaces comes back empty.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Lines of a terminal paragraph joined into one, for roff to fill.
std::string Joined(const std::vector<std::string>& lines, std::size_t from = 0) {
    // The indent and the line breaks that suit an 80-column terminal are dropped, each break
    // becoming one space.
    std::string text;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += Trimmed(lines[i]);
    }
    return text;
}

// "-h, --help" or "--render IN": the names in bold, the value's name in italics.
std::string OptionTag(const std::string& names) {
    std::string tag;
    std::istringstream parts(names);
    for (std::string word; parts >> word;) {
        if (!tag.empty()) tag += ' ';
        // The comma is taken off before the word is set and put back after the font is reset, so
        // it stays in the plain face: "-h, --help" becomes "\fB\-h\fR, \fB\-\-help\fR".
        const bool comma = word.back() == ',';
        if (comma) word.pop_back();
        tag +=
            word.front() == '-' ? "\\fB" + Escaped(word) + "\\fR" : "\\fI" + Escaped(word) + "\\fR";
        if (comma) tag += ',';
    }
    return tag;
}

// "  --period FRAMES       The sound output's ...", its description possibly on the next line.
void WriteOptions(std::ostream& page, const std::vector<std::string>& lines) {
    page << ".SH OPTIONS\n";
    // A description may run over several lines, so it is gathered here and written only when the
    // next option, or the end, shows that it is complete.
    std::string description;
    const auto flush = [&] {
        if (!description.empty()) page << Escaped(description) << "\n";
        description.clear();
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string entry = Trimmed(lines[i]);
        // A leading "-" is all that marks a new option once the indent is gone, so no wrapped line
        // of a description may begin with one.
        if (entry.front() == '-') {
            flush();
            // Two spaces end the names, as a single one also stands between "--period" and
            // "FRAMES". When the names fill their column there is no such gap: the whole line is
            // the tag, and the description starts with the next line.
            const std::size_t gap = entry.find("  ");
            page << ".TP\n" << OptionTag(entry.substr(0, gap)) << "\n";
            if (gap != std::string::npos) description = Trimmed(entry.substr(gap));
        } else {
            description += (description.empty() ? "" : " ") + entry;
        }
    }
    // No further option comes to push out the last description.
    flush();
}

std::string Upper(std::string text) {
    // toupper() is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "Note keys" leads a section of its own; "A small software synthesizer" is the start of a
// sentence.
bool IsLabel(const std::string& text) {
    // At most one space means at most two words, and punctuation rules out a piece of a sentence.
    return std::count(text.begin(), text.end(), ' ') <= 1 &&
           text.find_first_of(".,;()") == std::string::npos;
}

constexpr const char* kUsageLead = "Usage: ";

}  // namespace

// Only the synopsis is written as it is met. The other paragraphs are sorted into three heaps
// first, so the sections keep their order on the page wherever their paragraphs stand in the help
// text.
std::string ManualPage(const std::string& usage, const std::string& version,
                       const std::string& date) {
    std::ostringstream page;
    page << ".TH GRIDLUME 1 \"" << date << "\" \"" << Escaped(version) << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << "gridlume \\- a small step\\-sequencing software synthesizer\n";

    std::vector<std::string> description;
    std::vector<std::pair<std::string, std::string>> labelled;
    std::vector<std::string> options;
    for (const std::vector<std::string>& paragraph : Paragraphs(usage)) {
        const std::string& first = paragraph.front();
        // Tested before the labels, because "Usage" is itself short enough to pass for one.
        // rfind() from position 0 can match only at the start.
        if (first.rfind(kUsageLead, 0) == 0) {
            page << ".SH SYNOPSIS\n";
            for (std::size_t i = 0; i < paragraph.size(); ++i) {
                const std::string line =
                    Trimmed(i == 0 ? first.substr(std::string(kUsageLead).size()) : paragraph[i]);
                // Without the break roff would fill the two usage lines into one.
                if (i > 0) page << ".br\n";
                page << Escaped(line) << "\n";
            }
        } else if (first == "Options:") {
            options = paragraph;
        } else if (const std::size_t colon = first.find(": ");
                   colon != std::string::npos && IsLabel(first.substr(0, colon))) {
            // Joining leaves the first line in place, so the colon's position still holds in the
            // joined text. In "Note keys: click" it is at 9, and the text from 11 on is "click".
            std::string text = Joined(paragraph).substr(colon + 2);
            // After its label the terminal's sentence starts small; a section's starts capital.
            text.front() =
                static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
            labelled.emplace_back(first.substr(0, colon), text);
        } else {
            description.push_back(Joined(paragraph));
        }
    }
    page << ".SH DESCRIPTION\n";
    for (std::size_t i = 0; i < description.size(); ++i) {
        if (i > 0) page << ".PP\n";
        page << Escaped(description[i]) << "\n";
    }
    if (!options.empty()) WriteOptions(page, options);
    for (const auto& [label, text] : labelled) {
        // Capitals come before escaping: the other way round, the "\e" that stands for a backslash
        // would turn into "\E".
        page << ".SH " << Escaped(Upper(label)) << "\n" << Escaped(text) << "\n";
    }
    // The font changes stand outside Escaped(), which would print their backslashes instead of
    // letting roff obey them.
    page << ".SH ENVIRONMENT\n"
         << ".TP\n\\fBSDL_AUDIODRIVER\\fR\n"
         << Escaped(
                "With --audio sdl, or when no PulseAudio server answers: the sound output "
                "SDL2 uses, for example pulseaudio, pipewire or alsa. Unset, SDL2 takes the "
                "first that works.")
         << "\n"
         << ".TP\n\\fBDISPLAY\\fR, \\fBWAYLAND_DISPLAY\\fR\n"
         << Escaped("The X11 or Wayland display the windows open on.") << "\n"
         << ".TP\n\\fBQT_QPA_PLATFORM\\fR\n"
         << Escaped("The Qt platform to use, for example offscreen to run with no display.") << "\n"
         << ".SH EXIT STATUS\n"
         << ".TP\n0\nThe program ended normally.\n"
         << ".TP\n1\n"
         << Escaped(
                "It could not start: no display, no sound output, or another start-up "
                "failure, said in one line on standard error.")
         << "\n"
         << ".TP\n2\n"
         << Escaped(
                "The command line was refused (an unknown option, a bad value) or so was "
                "the input of --render, said in one line on standard error.")
         << "\n"
         << ".TP\n128 + N\n"
         << Escaped(
                "A --render was stopped by signal N (130 for Ctrl+C, 143 for SIGTERM) and "
                "wrote no file.")
         << "\n"
         << ".SH SEE ALSO\n"
         << Escaped("The user guide inside the program: press F1 in any of its windows.") << "\n";
    return page.str();
}

}  // namespace gridlume
