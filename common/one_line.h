// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace gridlume {

// Text from outside the program (a file name, an option's value, a library's message) as a
// one-line message may carry it: printable text and well-formed UTF-8 as they are, and every
// control byte, DEL, C1 control, double quote, backslash and byte that is not UTF-8 as an
// escape (\n, \t, \u001b, \", \\, \xff), so that it can neither break the line nor reach the
// terminal as a command. Any thread.
std::string Escaped(std::string_view text);

// Escaped between double quotes: "a\nb". For text made of well-formed UTF-8 this is exactly how
// a JSON string is written.
std::string Quoted(std::string_view text);

// As written when nothing in it needs an escape, else Quoted: a plain file name reads as it is,
// and one holding a newline or an ESC shows where they are.
std::string Shown(std::string_view text);

// `line` with the program's name before it, "Gridlume Synth: ...", as SayLine writes it but
// without the newline. Any control byte or byte that is not UTF-8 still in `line` is escaped,
// so that whatever a message was built from, it stays one line.
std::string MessageLine(std::string_view line);

// Writes MessageLine(line) and a newline to stderr in one write, so that lines from two threads
// never interleave. Every one-line message of the program goes through here. Any thread.
void SayLine(std::string_view line);

}  // namespace gridlume
