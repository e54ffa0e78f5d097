// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"

namespace gridlume {

// Which sound output the program plays through. Automatic: PulseAudio (or PipeWire's PulseAudio
// service) when a server answers, SDL2 otherwise.
enum class AudioBackend { Automatic, Sdl, Pulse, Jack };

// Who sets the steps' pace: their own speed slider, the JACK transport, or MIDI clock.
enum class SyncOption { Own, Jack, Midi };

// Everything the command line can ask for, already checked for range and form. What a value
// refers to (a file that must exist, a server that must answer) is checked by whoever uses it.
struct Options {
    bool help = false;
    bool version = false;

    // gridlume FILE: a pattern file opened at start-up.
    std::optional<std::string> pattern_file;

    // gridlume --render IN --seconds N --out OUT: an offline render, with no display or device.
    std::optional<std::string> render_in;
    double render_seconds = 0;
    std::string render_out;

    // MIDI input.
    std::optional<std::string> midi_connect;
    int midi_base = 48;

    // Sound output.
    AudioBackend audio = AudioBackend::Automatic;
    bool no_connect = false;
    std::optional<int> period_frames;
    bool verbose = false;
    // Live and in a render: the tables reach the output's rate without the reconstruction filter.
    bool raw_output = false;
    // The windows open at their fixed places, and the places kept from earlier runs are dropped.
    bool reset_windows = false;

    // The studio's time.
    SyncOption sync = SyncOption::Own;
    // Under --sync: the note value one step lasts, 4, 8, 16 or 32.
    int step_length = 16;
    // A MIDI output port sending clock at the sequencer's own speed.
    bool send_clock = false;
};

// Reads argv[1..]: the options, or one line saying what is wrong, for exit status 2. Touches no
// window system and needs no QCoreApplication.
Result<Options> ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text: usage, every option, and the note keys. The manual page is built from it.
std::string UsageText();

// "Gridlume Synth 0.1.0", from the project's version.
std::string VersionText();

}  // namespace gridlume
