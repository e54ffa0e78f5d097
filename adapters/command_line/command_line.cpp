// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/command_line/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/one_line.h"
#include "files/offline_render.h"

namespace gridlume {
namespace {

// One row per option: the parser and the usage text are both built from this table, so they
// cannot drift apart.
struct OptionRow {
    // UsageText tells the two forms apart by length: a name of one character gets "-", a longer
    // one "--". The last name in the list has to be the long one, because ParseCommandLine looks
    // up repeated values, and words its refusal, by that name.
    const char* names;       // comma-separated, short first
    const char* value_name;  // empty for a switch
    const char* description;
};

// The order of the rows is the order of the help text and of the manual page's OPTIONS section. A
// new row is accepted and documented at once, but it does nothing until ParseCommandLine asks for
// it by its name, spelled as it is here.
constexpr std::array kOptions = {
    OptionRow{"h,help", "", "Show this help and exit."},
    OptionRow{"version", "", "Show the version and exit."},
    OptionRow{"render", "IN",
              "Render the pattern file IN to a WAV file, with no display or sound device."},
    OptionRow{"seconds", "N",
              "With --render: how many seconds to render, at least one frame (1/44100 s) and at "
              "most 3600."},
    OptionRow{"out", "OUT", "With --render: the WAV file to write."},
    OptionRow{"audio", "BACKEND",
              "The sound output: pulse, sdl or jack (default: pulse when a PulseAudio or "
              "PipeWire server answers, sdl otherwise)."},
    OptionRow{"no-connect", "", "With --audio jack: leave the output port unconnected."},
    OptionRow{"period", "FRAMES", "The sound output's period: 64, 128, 256 or 512 frames."},
    OptionRow{"verbose", "", "Report the sound output obtained: driver, rate, period and latency."},
    OptionRow{"raw-output", "",
              "Play or render the sound hard-edged: the 11025 Hz tables reach the output's rate "
              "without the filter that takes away their images above 5.5 kHz."},
    OptionRow{"reset-windows", "",
              "Open every window at its fixed place, forgetting the places kept from earlier "
              "runs."},
    OptionRow{"midi-connect", "PATTERN",
              "Connect the MIDI input to every source port whose name contains PATTERN."},
    OptionRow{"midi-base", "NOTE", "The MIDI note that plays harmonic 1, 0 to 104 (default 48)."},
    OptionRow{"sync", "SOURCE",
              "Play the steps in time with the studio (with --audio jack): jack follows the JACK "
              "transport, starting, stopping and moving with it, a step on its bars and beats; "
              "without a timebase master the steps play free at their own speed. midi follows "
              "MIDI clock on the MIDI input port: Start plays from step 0, Continue from where "
              "it stood, Stop halts, Song Position Pointer moves to its step, 24 clocks a "
              "quarter note set the tempo, and a clock silent for over a second stops the "
              "steps. While the source sets the pace the speed slider is disabled."},
    OptionRow{"step-length", "NOTE",
              "With --sync: the note value one step lasts, 4, 8, 16 or 32 (default 16, a "
              "sixteenth note)."},
    OptionRow{"send-clock", "",
              "With --audio jack: send MIDI clock at the sequencer's own speed (24 a quarter "
              "note, a step being a sixteenth) with Start and Stop at play and stop, on the MIDI "
              "output port \"Gridlume Synth clock\"."},
};

constexpr int kMinSeconds = 0;  // exclusive
constexpr int kMaxSeconds = 3600;
// The live keys cover 24 notes, base + 0 to base + 23, and 127 is the highest MIDI note, so 104 is
// the last base that keeps them all on the scale: 104 + 23 = 127.
constexpr int kMaxMidiBase = 127 - 23;
constexpr std::array kPeriods = {64, 128, 256, 512};

// "h,help" becomes the two names "h" and "help" of a single option, so asking the parser about
// either finds both.
QCommandLineOption MakeOption(const OptionRow& row) {
    const QStringList names = QString::fromLatin1(row.names).split(u',');
    // Qt takes an option built without a value name for a switch; with one, it demands a value and
    // reports a missing one as a parse error.
    if (*row.value_name == '\0')
        return QCommandLineOption(names, QString::fromUtf8(row.description));
    return QCommandLineOption(names, QString::fromUtf8(row.description),
                              QString::fromLatin1(row.value_name));
}

// Text that is not wholly a decimal int comes back empty: "", "64.0", "0x40" and numbers too large
// for an int. The range is left to the caller, since -1 is a whole number too.
std::optional<int> WholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Callers return this straight out of ParseCommandLine, so the first fault found is the one
// reported and the half-filled Options is dropped.
Failure Refuse(std::string why) {
    return Failure{std::move(why)};
}

// An option's value between single quotes, escaped so that a newline or a terminal control in it
// cannot break the one line of the refusal.
std::string ValueShown(const QString& text) {
    return "'" + Escaped(text.toStdString()) + "'";
}

// The help is read in a terminal, which is 80 columns wide unless someone widened it.
constexpr std::size_t kTerminalWidth = 80;
// Two spaces of indent and the names have to fit in front of this column, which leaves 22
// characters for the names.
constexpr std::size_t kDescriptionColumn = 24;

// `text` broken between words into lines that stop short of the terminal's last column, where
// some terminals already wrap; every line after the first is indented to `column`.
std::string Wrapped(const std::string& text, std::size_t column) {
    // `line_length` counts from the terminal's left edge, indent included, so its being equal to
    // `column` means that the current line has no word yet. The caller has already written
    // whatever stands before `column` on the first line.
    std::string out;
    std::size_t line_length = column;
    std::size_t at = 0;
    while (at < text.size()) {
        // After the last space find() gives npos; the size takes its place, so the last word runs
        // to the end of the text and `at` then passes the end and stops the loop.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // The 1 is the space before the word. With 70 columns used, a word of 8 makes 79 and
        // stays, while one of 9 makes 80 and moves to the next line. On a line without a word the
        // first test fails, so a word too long for any line is written whole rather than breaking
        // for ever. Lengths are counted in bytes.
        if (line_length > column && line_length + 1 + word.size() >= kTerminalWidth) {
            out += "\n" + std::string(column, ' ');
            line_length = column;
        } else if (line_length > column) {
            out += ' ';
            ++line_length;
        }
        out += word;
        line_length += word.size();
        at = end + 1;
    }
    return out;
}

}  // namespace

// The checks run in a fixed order that later ones lean on: --audio is read before the options that
// need JACK, and --sync before --step-length and --send-clock. Moving one up would make it judge a
// default instead of what the user asked for.
Result<Options> ParseCommandLine(const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    // Qt would otherwise read "-render" as the single letters r, e, n and so on; this way it means
    // the same as "--render". "-h" still works, as "h" is a name of its own.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionRow& row : kOptions) parser.addOption(MakeOption(row));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A pattern file to open."));

    // Qt skips the first entry as the program's name. The caller's arguments come without one, so
    // the first real argument would be lost if nothing stood in its place.
    QStringList list{QStringLiteral("gridlume")};
    for (const std::string& argument : arguments) list << QString::fromLocal8Bit(argument.c_str());
    // parse() hands the error back, where Qt's process() would print it and exit by itself and
    // would need a QCoreApplication.
    if (!parser.parse(list)) return Refuse(parser.errorText().toStdString());

    Options options;
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    // Nothing below is checked when help or the version is asked for, so "--help --seconds 5"
    // shows the help although --seconds needs --render. An unknown option has been refused above
    // even so.
    if (options.help || options.version) return options;

    // A value given twice is more likely a slip than a wish; say so rather than pick one.
    for (const OptionRow& row : kOptions) {
        // Repeating a switch changes nothing, so "--verbose --verbose" passes.
        if (*row.value_name == '\0') continue;
        const QString name = QString::fromLatin1(row.names).split(u',').last();
        // values() lists every value given, while value(), used from here on, gives only the last.
        // Once this loop is through, value() cannot hide an earlier one.
        if (parser.values(name).size() > 1)
            return Refuse("--" + name.toStdString() + " is given more than once");
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Refuse("only one pattern file can be opened, not " +
                      std::to_string(positional.size()));
    if (positional.size() == 1) options.pattern_file = positional.front().toStdString();

    const bool rendering = parser.isSet(QStringLiteral("render"));
    if (rendering) {
        // "--render a.gridlume b.gridlume" ends here: the first name is the value of --render and
        // the second is left over as FILE.
        if (options.pattern_file)
            return Refuse("--render takes its pattern file as its own value, not as FILE");
        options.render_in = parser.value(QStringLiteral("render")).toStdString();
        // The parser knows nothing of options that need each other, so what goes with what is
        // checked by hand here and below.
        if (!parser.isSet(QStringLiteral("seconds"))) return Refuse("--render needs --seconds N");
        if (!parser.isSet(QStringLiteral("out"))) return Refuse("--render needs --out OUT");
        const QString seconds = parser.value(QStringLiteral("seconds"));
        bool ok = false;
        const double value = seconds.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return Refuse("--seconds " + ValueShown(seconds) + " is not a number");
        // Fractions are welcome: 0.5 passes, and so does 3600 itself, but 0 does not.
        if (value <= kMinSeconds || value > kMaxSeconds)
            return Refuse("--seconds " + ValueShown(seconds) +
                          " is not a length of more than 0 and at most 3600 seconds");
        // Less than one frame would be rendered as an empty WAV and reported as a success.
        if (value * kRenderRate < 1.0)
            return Refuse("--seconds " + ValueShown(seconds) + " is shorter than one frame (1/" +
                          std::to_string(kRenderRate) + " s)");
        // From here the length is finite, at least one frame and at most 3600 seconds.
        options.render_seconds = value;
        options.render_out = parser.value(QStringLiteral("out")).toStdString();
        // "--out=" counts as set, so the test for a missing --out above does not catch an empty
        // name.
        if (options.render_out.empty()) return Refuse("--out needs a file name");
        // A render plays into a file in virtual time: a sound output or MIDI input asked for
        // beside it would be dropped unseen.
        for (const char* name :
             {"audio", "no-connect", "period", "verbose", "midi-connect", "midi-base",
              "reset-windows", "sync", "step-length", "send-clock"}) {
            // --raw-output is left out of the list because it shapes a render as well. A new
            // option that only matters when playing live belongs in the list, or a render would
            // take it without a word.
            if (parser.isSet(QString::fromLatin1(name)))
                return Refuse(std::string("--") + name + " does not go with --render");
        }
    } else {
        // Without --render these two would have no effect, so they are refused rather than
        // ignored.
        for (const char* name : {"seconds", "out"}) {
            if (parser.isSet(QString::fromLatin1(name)))
                return Refuse(std::string("--") + name + " only goes with --render");
        }
    }

    // A render passes through the rest of the function too, but of the options read below only
    // --raw-output can still be set, so the other fields keep their defaults. Without --audio the
    // backend stays Automatic, which the checks for JACK below do not accept. The words are
    // matched exactly: "JACK" is refused.
    if (parser.isSet(QStringLiteral("audio"))) {
        const QString word = parser.value(QStringLiteral("audio"));
        if (word == QStringLiteral("sdl")) {
            options.audio = AudioBackend::Sdl;
        } else if (word == QStringLiteral("pulse")) {
            options.audio = AudioBackend::Pulse;
        } else if (word == QStringLiteral("jack")) {
            options.audio = AudioBackend::Jack;
        } else {
            return Refuse("--audio " + ValueShown(word) +
                          " is not a sound output; use pulse, sdl or jack");
        }
    }
    options.no_connect = parser.isSet(QStringLiteral("no-connect"));
    // Only a JACK port waits for a patchbay; elsewhere the switch would be dropped unseen.
    if (options.no_connect && options.audio != AudioBackend::Jack)
        return Refuse("--no-connect only goes with --audio jack");
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    options.raw_output = parser.isSet(QStringLiteral("raw-output"));
    options.reset_windows = parser.isSet(QStringLiteral("reset-windows"));

    if (parser.isSet(QStringLiteral("period"))) {
        const QString text = parser.value(QStringLiteral("period"));
        const std::optional<int> frames = WholeNumber(text);
        // An empty `frames` has to be ruled out before it is dereferenced. The period must be one
        // of the listed sizes: 100 is refused, not rounded to 128.
        if (!frames || std::find(kPeriods.begin(), kPeriods.end(), *frames) == kPeriods.end())
            return Refuse("--period " + ValueShown(text) + " is not 64, 128, 256 or 512 frames");
        options.period_frames = *frames;
    }

    if (parser.isSet(QStringLiteral("midi-connect"))) {
        const QString pattern = parser.value(QStringLiteral("midi-connect"));
        // The pattern is looked for inside each port's name, and empty text is found in every
        // name, so an empty one would connect every source.
        if (pattern.isEmpty()) return Refuse("--midi-connect needs a port name pattern");
        options.midi_connect = pattern.toStdString();
    }
    if (parser.isSet(QStringLiteral("midi-base"))) {
        const QString text = parser.value(QStringLiteral("midi-base"));
        const std::optional<int> base = WholeNumber(text);
        // Both ends are allowed. A base of 105 would put the top key on note 128, which MIDI does
        // not have.
        if (!base || *base < 0 || *base > kMaxMidiBase)
            return Refuse("--midi-base " + ValueShown(text) + " is not a MIDI note from 0 to 104");
        options.midi_base = *base;
    }

    if (parser.isSet(QStringLiteral("sync"))) {
        const QString word = parser.value(QStringLiteral("sync"));
        if (word == QStringLiteral("jack")) {
            options.sync = SyncOption::Jack;
        } else if (word == QStringLiteral("midi")) {
            options.sync = SyncOption::Midi;
        } else {
            return Refuse("--sync " + ValueShown(word) +
                          " is not a source of time; use jack or midi");
        }
        // The transport, and MIDI clock at each event's frame, are read in the JACK output's own
        // callback.
        if (options.audio != AudioBackend::Jack) {
            // The word needs no escaping here, as it can only be "jack" or "midi" by now. "--sync
            // midi" needs the JACK output as much as "--sync jack" does.
            return Refuse("--sync " + word.toStdString() + " only goes with --audio jack");
        }
    }
    if (parser.isSet(QStringLiteral("step-length"))) {
        const QString text = parser.value(QStringLiteral("step-length"));
        const std::optional<int> length = WholeNumber(text);
        if (!length || (*length != 4 && *length != 8 && *length != 16 && *length != 32)) {
            return Refuse("--step-length " + ValueShown(text) + " is not 4, 8, 16 or 32");
        }
        // The value is judged first, so "--step-length 5" on its own is told about the 5 and not
        // about the absent --sync.
        if (options.sync == SyncOption::Own) return Refuse("--step-length only goes with --sync");
        options.step_length = *length;
    }
    options.send_clock = parser.isSet(QStringLiteral("send-clock"));
    if (options.send_clock) {
        // The clock port belongs to the JACK output's client, written in its callback.
        if (options.audio != AudioBackend::Jack)
            return Refuse("--send-clock only goes with --audio jack");
        // Under --sync the pace comes from outside, so there is no speed of the sequencer's own to
        // send.
        if (options.sync != SyncOption::Own) {
            return Refuse(
                "--send-clock does not go with --sync: the clock it sends is the sequencer's own");
        }
    }
    return options;
}

// ManualPage takes this text apart again, so its shape matters as well as its words: blank lines
// between paragraphs, "Usage: " at the start, "Options:" alone on its line, and a short label with
// a colon in front of a paragraph that is to be a section of its own.
std::string UsageText() {
    std::string text =
        "Usage: gridlume [OPTION...] [FILE]\n"
        "       gridlume --render IN --seconds N --out OUT\n"
        "\n"
        "A small software synthesizer: draw a 32-step pattern with nine pens and play\n"
        "it, or play live from the computer keyboard or a MIDI keyboard. Every pitch\n"
        "is a harmonic of 30.625 Hz.\n"
        "FILE is a pattern file (.gridlume) to open at start-up.\n"
        "\n"
        "Options:\n";
    for (const OptionRow& row : kOptions) {
        std::string names;
        for (const QString& name : QString::fromLatin1(row.names).split(u',')) {
            if (!names.empty()) names += ", ";
            names += (name.size() == 1 ? "-" : "--") + name.toStdString();
        }
        if (*row.value_name != '\0') names += std::string(" ") + row.value_name;
        text += "  " + names;
        // "--period FRAMES" has 15 characters and gets 7 spaces, so its description starts after 2
        // + 15 + 7 = 24 columns. "--midi-connect PATTERN" has 22, which leaves no room for a
        // space, so its description starts on the next line at the same column.
        text += names.size() < kDescriptionColumn - 2
                    ? std::string(kDescriptionColumn - 2 - names.size(), ' ')
                    : std::string("\n") + std::string(kDescriptionColumn, ' ');
        text += Wrapped(row.description, kDescriptionColumn) + "\n";
    }
    // These figures are typed in, not computed, and have to follow any change of the default base
    // or the pitch. Note 60 is k = 12 above base 48, so harmonic 13: 13 x 30.625 = 398.125 Hz. M
    // is harmonic 12: 367.5 Hz.
    text +=
        "\n"
        "Note keys: click the piano picture, then play the bottom two letter rows by\n"
        "position. On a US layout these are Z S X D C V G B H N J M; other layouts use\n"
        "the keys in the same places. The layout is a piano's, but the pitches are the\n"
        "harmonic series: the keys play harmonics 1 to 12 of 30.625 Hz, from 30.625 Hz\n"
        "on Z to 367.5 Hz on M, so Z to S is an octave and S to X a fifth.\n"
        "\n"
        "MIDI notes: note --midi-base + k plays harmonic k + 1 for k = 0 to 23; with\n"
        "the default base 48, note 60 plays 398.125 Hz. Other notes are ignored.\n"

        "\n"
        "Press F1 in any window for the user guide.\n";
    return text;
}

std::string VersionText() {
    return std::string("Gridlume Synth ") + GRIDLUME_VERSION;
}

}  // namespace gridlume
