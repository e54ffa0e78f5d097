// SPDX-License-Identifier: GPL-3.0-or-later
// What RtMidi writes to std::cerr, kept off the terminal and handed to the UI thread as one line.
#include "adapters/midi/rtmidi_words.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace gridlume {
namespace {

// The lines RtMidi's ALSA input thread prints by itself, written from a thread of their own.
TEST(RtMidiWords, WhatRtMidiWritesStaysOffTheTerminalAndItsFirstLineCrossesOnce) {
    ::testing::internal::CaptureStderr();
    {
        RtMidiWords words;
        std::thread writer([] {
            std::cerr << "\nMidiInAlsa::alsaMidiHandler: MIDI input buffer overrun!\n\n";
            std::cerr << "\nMidiInAlsa::alsaMidiHandler: unknown MIDI input error!\n";
        });
        writer.join();
        EXPECT_EQ(words.Take(), std::optional<std::string>("MIDI input buffer overrun!"));
        // The second came while the first still waited.
        EXPECT_EQ(words.Take(), std::nullopt);

        std::thread sayer([&words] { words.Say("MidiInJack::connect: JACK has gone."); });
        sayer.join();
        EXPECT_EQ(words.Take(), std::optional<std::string>("JACK has gone"));
        EXPECT_EQ(words.Take(), std::nullopt);
    }
    std::cerr << "std::cerr is the terminal's again\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "std::cerr is the terminal's again\n");
}

struct OneLineCase {
    const char* name;
    const char* said;
    const char* line;
};

void PrintTo(const OneLineCase& c, std::ostream* out) {
    *out << c.name;
}

class RtMidiWordsOneLine : public ::testing::TestWithParam<OneLineCase> {};

TEST_P(RtMidiWordsOneLine, DropsTheFunctionNameTheLineBreaksAndTheFullStop) {
    EXPECT_EQ(RtMidiWords::OneLine(GetParam().said), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtMidiWordsOneLine,
    ::testing::Values(
        OneLineCase{"Warning", "\nMidiInJack::initialize: JACK server not running?\n\n",
                    "JACK server not running?"},
        OneLineCase{"Error", "MidiInAlsa::initialize: error creating ALSA sequencer client object.",
                    "error creating ALSA sequencer client object"},
        // Only a name that leads the text is RtMidi's own.
        OneLineCase{"NameInside", "a port: MidiInAlsa::openPort: none",
                    "a port: MidiInAlsa::openPort: none"},
        OneLineCase{"TwoLines", "two\nlines.", "two lines"}, OneLineCase{"OnlyAFullStop", ".", "."},
        OneLineCase{"OnlyAName", "MidiInJack::connect: ", ""}, OneLineCase{"Blank", " \n \n", ""}),
    [](const ::testing::TestParamInfo<OneLineCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gridlume
