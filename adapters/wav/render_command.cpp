// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/wav/render_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "adapters/wav/wav_file_writer.h"
#include "files/offline_render.h"
#include "files/pattern_file.h"

namespace gridlume {

namespace {

constexpr int kBadInput = 2;

int Refuse(const std::string& line) {
    std::fprintf(stderr, "Gridlume Synth: %s\n", line.c_str());
    return kBadInput;
}

// Ctrl+C or a kill during a long render: noted here, so that the render stops at its next block
// and removes its temporary file rather than leaving it beside the output.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) { interrupted = signal; }

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int RunRenderCommand(const std::string& in, double seconds, const std::string& out,
                     RateConversion conversion) {
    FileIdentity read;
    const ParsedPattern parsed = ReadPatternFile(in, &read);
    if (!parsed.document) return Refuse(parsed.fault);
    // Under any name or link, the pattern would be replaced by a WAV of itself.
    if (IdentityOf(out) == read) {
        return Refuse("cannot write " + out + ": it is the pattern file being rendered");
    }

    WavFileWriter writer;
    if (const std::string error = writer.OpenReplacing(out, kRenderRate); !error.empty()) {
        return Refuse("cannot write " + out + ": " + error);
    }
    CatchInterrupts();
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int shown = -1;
    const auto progress = [terminal, &shown](double done) {
        const int percent = static_cast<int>(done * 100.0);
        if (!terminal || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\rRendering: %3d%%", percent);
    };
    const std::string error = RenderOffline(
        *parsed.document, seconds,
        [&writer](auto block) { return interrupted == 0 && writer.Write(block); }, progress,
        conversion);
    if (terminal) std::fputs("\n", stderr);
    if (interrupted != 0) {
        writer.Abandon();
        std::fprintf(stderr, "Gridlume Synth: the render was interrupted; %s was not written\n",
                     out.c_str());
        return 128 + interrupted;
    }
    if (!error.empty()) {
        const std::string cause = writer.write_error().empty() ? error : writer.write_error();
        writer.Abandon();
        return Refuse("cannot write " + out + ": " + cause);
    }
    if (const std::string failed = writer.Commit(); !failed.empty()) {
        return Refuse("cannot write " + out + ": " + failed);
    }
    return 0;
}

}  // namespace gridlume
