// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/command_line/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/voice_state.h"

namespace gridlume {
namespace {

using Args = std::vector<std::string>;

// Each test in this group stops at the `ASSERT_TRUE` on `ok()`, printing `why()`, before it reads
// an option, so a refused command line fails with its own message. `pattern_file` and `render_in`
// are tested for presence here and compared with strings further down, so "not given" stays
// distinct from a value that was given.
TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    const Result<Options> parsed = ParseCommandLine({});
    ASSERT_TRUE(parsed.ok()) << parsed.why();
    EXPECT_FALSE(parsed->help);
    EXPECT_FALSE(parsed->pattern_file);
    EXPECT_FALSE(parsed->render_in);
    EXPECT_EQ(parsed->audio, AudioBackend::Automatic);
    // The same number `EngineHost` starts its `midi_base_` with. The pitch test further down
    // counts from this default too, so changing it also changes a frequency the help text has to
    // name.
    EXPECT_EQ(parsed->midi_base, 48);
    EXPECT_FALSE(parsed->period_frames);
    EXPECT_FALSE(parsed->raw_output);
    EXPECT_FALSE(parsed->reset_windows);
    EXPECT_EQ(parsed->sync, SyncOption::Own);
    EXPECT_EQ(parsed->step_length, 16);
    EXPECT_FALSE(parsed->send_clock);
}

// `--audio jack` stands in each of these command lines because `--sync` and `--send-clock` are
// refused without it, as rows of the table below check.
TEST(CommandLine, ReadsTheStudiosTime) {
    const Result<Options> following =
        ParseCommandLine({"--audio", "jack", "--sync", "jack", "--step-length", "8"});
    ASSERT_TRUE(following.ok()) << following.why();
    EXPECT_EQ(following->sync, SyncOption::Jack);
    EXPECT_EQ(following->step_length, 8);
    // With no `--step-length`, following an outside source leaves the step at the default 16.
    const Result<Options> clocked = ParseCommandLine({"--audio", "jack", "--sync", "midi"});
    ASSERT_TRUE(clocked.ok()) << clocked.why();
    EXPECT_EQ(clocked->sync, SyncOption::Midi);
    EXPECT_EQ(clocked->step_length, 16);
    // Sending clock must leave the source at `Own`; asking for both `--send-clock` and an outside
    // `--sync` is refused.
    const Result<Options> sending = ParseCommandLine({"--audio", "jack", "--send-clock"});
    ASSERT_TRUE(sending.ok()) << sending.why();
    EXPECT_TRUE(sending->send_clock);
    EXPECT_EQ(sending->sync, SyncOption::Own);
}

TEST(CommandLine, ReadsEveryValue) {
    // Both spellings of a value are mixed here: `--period=128` in one word, `--midi-base 36` in
    // two. Flags stand directly before other words, so a flag that wrongly took the next word as
    // its value would lose `--period=128` or the file name at the end.
    const Result<Options> parsed = ParseCommandLine(
        {"--audio", "jack", "--no-connect", "--period=128", "--verbose", "--midi-connect",
         "Keystation", "--midi-base", "36", "--raw-output", "--reset-windows", "song.gridlume"});
    ASSERT_TRUE(parsed.ok()) << parsed.why();
    const Options& options = *parsed;
    EXPECT_EQ(options.audio, AudioBackend::Jack);
    EXPECT_TRUE(options.no_connect);
    EXPECT_EQ(options.period_frames, 128);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.midi_connect, "Keystation");
    EXPECT_EQ(options.midi_base, 36);
    EXPECT_TRUE(options.raw_output);
    EXPECT_TRUE(options.reset_windows);
    EXPECT_EQ(options.pattern_file, "song.gridlume");
}

// `--raw-output` is accepted with a render, unlike `--audio`, `--midi-base`, `--reset-windows` and
// `--sync`, which the table below expects to be refused beside `--render`.
TEST(CommandLine, ReadsARender) {
    const Result<Options> parsed = ParseCommandLine(
        {"--render", "in.gridlume", "--seconds", "2.5", "--out", "out.wav", "--raw-output"});
    ASSERT_TRUE(parsed.ok()) << parsed.why();
    EXPECT_EQ(parsed->render_in, "in.gridlume");
    EXPECT_DOUBLE_EQ(parsed->render_seconds, 2.5);
    EXPECT_EQ(parsed->render_out, "out.wav");
    EXPECT_TRUE(parsed->raw_output);
}

// `--help` comes after another option and its value, so the parser has to honour it wherever it
// stands. The results are read without asking `ok()` first, so help and version must come back as
// successful parses.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
    EXPECT_TRUE(ParseCommandLine({"--period", "7", "--help"})->help);
    EXPECT_TRUE(ParseCommandLine({"-h"})->help);
    EXPECT_TRUE(ParseCommandLine({"--version"})->version);
    // Looks for the name and the blank after it only, so a new version number needs no change
    // here.
    EXPECT_NE(VersionText().find("Gridlume Synth "), std::string::npos);
}

struct AudioCase {
    const char* word;
    AudioBackend backend;
};

class AudioWord : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioWord, NamesItsOutput) {
    const Result<Options> parsed = ParseCommandLine({"--audio", GetParam().word});
    ASSERT_TRUE(parsed.ok()) << parsed.why();
    EXPECT_EQ(parsed->audio, GetParam().backend);
}

// `Automatic` has no row; the defaults test covers it as what an absent `--audio` gives.
INSTANTIATE_TEST_SUITE_P(Cases, AudioWord,
                         testing::Values(AudioCase{"pulse", AudioBackend::Pulse},
                                         AudioCase{"sdl", AudioBackend::Sdl},
                                         AudioCase{"jack", AudioBackend::Jack}),
                         [](const testing::TestParamInfo<AudioCase>& info) {
                             // The word doubles as the case's name, and gtest takes only letters,
                             // digits and underscores there, each name once. A word with a hyphen
                             // would need a name of its own.
                             return std::string(info.param.word);
                         });

// `name` becomes part of the gtest name, so it must be unique and free of blanks and punctuation.
// `error_contains` is a fragment of the expected message, not the whole of it; where it holds a
// quoted word such as `'oss'`, the message must repeat what the user typed.
struct BadCase {
    const char* name;
    Args arguments;
    const char* error_contains;
};

// gtest names the case by its row, not its bytes.
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadCommandLine : public testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, IsRefusedInOneLine) {
    const Result<Options> parsed = ParseCommandLine(GetParam().arguments);
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.why().find(GetParam().error_contains), std::string::npos) << parsed.why();
    EXPECT_EQ(parsed.why().find('\n'), std::string::npos) << parsed.why();
}

// A row should hold everything its command line needs apart from the fault it names, or another
// refusal may answer first: `StepLengthNotANoteValue` carries `--audio jack --sync jack` so that
// only the 12 is wrong. `RenderWithSync` breaks two rules, since `--sync jack` also lacks `--audio
// jack`, and so fixes that the clash with `--render` is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    testing::Values(
        BadCase{"UnknownOption", {"--loud"}, "loud"},
        BadCase{"MissingValue", {"--midi-base"}, "midi-base"},
        BadCase{"AudioWord", {"--audio", "oss"}, "'oss'"},
        BadCase{"AudioWordCase", {"--audio", "Pulse"}, "'Pulse'"},
        BadCase{"PeriodNotAllowed", {"--period", "100"}, "'100'"},
        BadCase{"PeriodNotANumber", {"--period", "fast"}, "'fast'"},
        BadCase{"MidiBaseNegative", {"--midi-base", "-1"}, "'-1'"},
        BadCase{"MidiBaseTooHigh", {"--midi-base", "105"}, "'105'"},
        BadCase{"MidiBaseNotANumber", {"--midi-base", "C3"}, "'C3'"},
        BadCase{"MidiConnectEmpty", {"--midi-connect="}, "pattern"},
        BadCase{"TwoFiles", {"a.gridlume", "b.gridlume"}, "only one"},
        BadCase{"ValueTwice", {"--period", "64", "--period", "128"}, "more than once"},
        BadCase{"RenderWithoutSeconds", {"--render", "a", "--out", "b.wav"}, "--seconds"},
        BadCase{"RenderWithoutOut", {"--render", "a", "--seconds", "1"}, "--out"},
        BadCase{"SecondsNotANumber",
                {"--render", "a", "--seconds", "ten", "--out", "b"},
                "not a number"},
        BadCase{"SecondsZero",
                {"--render", "a", "--seconds", "0", "--out", "b"},
                "at most 3600 seconds"},
        BadCase{"SecondsNegative",
                {"--render", "a", "--seconds", "-3", "--out", "b"},
                "at most 3600 seconds"},
        BadCase{"SecondsUnderOneFrame",
                {"--render", "a", "--seconds", "1e-300", "--out", "b"},
                "'1e-300' is shorter than one frame (1/44100 s)"},
        BadCase{"SecondsTooLong",
                {"--render", "a", "--seconds", "3601", "--out", "b"},
                "at most 3600 seconds"},
        BadCase{
            "SecondsInfinite", {"--render", "a", "--seconds", "inf", "--out", "b"}, "not a number"},
        BadCase{"SecondsWithoutRender", {"--seconds", "3"}, "only goes with --render"},
        BadCase{"RenderWithAnOutput",
                {"--render", "a", "--seconds", "1", "--out", "b", "--audio", "jack"},
                "--audio does not go with --render"},
        BadCase{"RenderWithMidi",
                {"--render", "a", "--seconds", "1", "--out", "b", "--midi-base", "36"},
                "--midi-base does not go with --render"},
        BadCase{"RenderWithWindowPlaces",
                {"--render", "a", "--seconds", "1", "--out", "b", "--reset-windows"},
                "--reset-windows does not go with --render"},
        BadCase{"NoConnectWithoutJack", {"--no-connect"}, "only goes with --audio jack"},
        BadCase{"NoConnectWithSdl", {"--audio", "sdl", "--no-connect"}, "--audio jack"},
        BadCase{"SyncWord", {"--audio", "jack", "--sync", "ltc"}, "'ltc' is not a source"},
        BadCase{
            "SyncJackWithoutJack", {"--sync", "jack"}, "--sync jack only goes with --audio jack"},
        BadCase{"SyncMidiWithPulse",
                {"--audio", "pulse", "--sync", "midi"},
                "--sync midi only goes with --audio jack"},
        BadCase{"SendClockWhileFollowingClock",
                {"--audio", "jack", "--sync", "midi", "--send-clock"},
                "--send-clock does not go with --sync"},
        BadCase{"StepLengthNotANoteValue",
                {"--audio", "jack", "--sync", "jack", "--step-length", "12"},
                "'12' is not 4, 8, 16 or 32"},
        BadCase{"StepLengthWithoutSync", {"--step-length", "8"}, "only goes with --sync"},
        BadCase{"SendClockWithoutJack",
                {"--audio", "pulse", "--send-clock"},
                "--send-clock only goes with --audio jack"},
        BadCase{"SendClockWhileFollowing",
                {"--audio", "jack", "--sync", "jack", "--send-clock"},
                "--send-clock does not go with --sync"},
        BadCase{"RenderWithSync",
                {"--render", "a", "--seconds", "1", "--out", "b", "--sync", "jack"},
                "--sync does not go with --render"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// The list is kept by hand, so a new option has to be added here as well. Options that take a
// value are searched together with their placeholder, separated by exactly one blank.
TEST(CommandLine, UsageNamesEveryOptionAndTheNoteKeys) {
    const std::string usage = UsageText();
    for (const char* option :
         {"--help", "--version", "--render IN", "--seconds N", "--out OUT", "--audio BACKEND",
          "--no-connect", "--period FRAMES", "--verbose", "--midi-connect PATTERN",
          "--midi-base NOTE", "--raw-output", "--reset-windows", "--sync SOURCE",
          "--step-length NOTE", "--send-clock"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Matched as one string, so the order of the twelve keys and the single blanks between them
    // count too.
    EXPECT_NE(usage.find("Z S X D C V G B H N J M"), std::string::npos);
}

// The pitches the help names are the ones the engine makes: a table of kLoopLength samples at
// kTableRate loops 30.625 times a second, and tone h is its h-th harmonic.
TEST(CommandLine, UsageGivesThePitchesTheEngineMakes) {
    const std::string usage = UsageText();
    // The cast keeps the fraction: 30.625 rather than a whole number.
    const double fundamental = static_cast<double>(kTableRate) / kLoopLength;
    const int middle_c = 60;
    // With the default base of 48 these are 30.625, 12 × 30.625 = 367.5 and, for middle C, tone 60
    // − 48 + 1 = 13, which gives 398.125.
    for (const double hz :
         {fundamental, 12 * fundamental, (middle_c - Options{}.midi_base + 1) * fundamental}) {
        // A stream prints a double with up to six significant digits and no trailing zeros, so the
        // help must say "367.5 Hz", not "367.50 Hz". 398.125 uses all six digits; a longer pitch
        // would be rounded here.
        std::ostringstream text;
        text << hz << " Hz";
        EXPECT_NE(usage.find(text.str()), std::string::npos) << text.str() << "\n" << usage;
    }
}

// A terminal is 80 columns wide until someone widens it; a longer line breaks where the terminal
// chooses, in the middle of a word or under the option names.
TEST(CommandLine, UsageFitsAnEightyColumnTerminal) {
    std::istringstream usage(UsageText());
    int lines = 0;
    for (std::string line; std::getline(usage, line); ++lines) {
        // At most 79 characters pass, which leaves the last column free. `size()` counts bytes, so
        // a character outside ASCII counts more than once.
        EXPECT_LT(line.size(), 80u) << line;
        // For "ab " the last non-blank is at 1, and 1 + 1 = 2 differs from the size 3. An empty
        // line passes: `npos` + 1 wraps to 0, which equals its size. A line of blanks alone also
        // gives 0 and fails.
        EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing blanks: " << line;
    }
    // Without this, an empty usage text would pass, since the loop would check nothing.
    EXPECT_GT(lines, 10);
}

}  // namespace
}  // namespace gridlume
