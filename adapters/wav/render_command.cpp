// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/wav/render_command.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "adapters/wav/wav_file_writer.h"
#include "common/one_line.h"
#include "files/offline_render.h"
#include "files/pattern_file.h"

namespace gridlume {

namespace {

// Renders a pattern file into a WAV by feeding offline blocks to a WavFileWriter, and turns each
// outcome into an exit status. The input is parsed and compared with the output before the writer
// opens. RenderOffline then hands each block to a callback, which can end the render by returning
// false. Afterwards the interrupt flag is tested first, then the render's result, and only then is
// the output committed.
constexpr int kBadInput = 2;

int Refuse(const std::string& line) {
    SayLine(line);
    return kBadInput;
}

// Ctrl+C or a kill during a long render: noted here, so that the render stops at its next block
// and removes its temporary file rather than leaving it beside the output.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int signal) {
    interrupted = signal;
}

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
    const Result<PatternDocument> parsed = ReadPatternFile(in, &read);
    if (!parsed.ok()) return Refuse(parsed.why());
    // Under any name or link, the pattern would be replaced by a WAV of itself.
    if (IdentityOf(out) == read) {
        return Refuse("cannot write " + Shown(out) + ": it is the pattern file being rendered");
    }

    WavFileWriter writer;
    if (const Status opened = writer.OpenReplacing(out, kRenderRate); !opened.ok()) {
        return Refuse("cannot write " + Shown(out) + ": " + opened.why());
    }
    CatchInterrupts();
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    int shown = -1;
    const auto progress = [terminal, &shown](double done) {
        // Truncated, so 0.999 shows as 99%; a block that stays within the same percent prints
        // nothing.
        const int percent = static_cast<int>(done * 100.0);
        if (!terminal || percent == shown) return;
        shown = percent;
        std::fprintf(stderr, "\rRendering: %3d%%", percent);
    };
    // The callback returns only a bool, so the writer's own reason for a failed block is kept
    // here.
    Status written;
    const Status rendered = RenderOffline(
        *parsed, seconds,
        [&writer, &written](auto block) {
            if (interrupted != 0) return false;
            written = writer.Write(block);
            return written.ok();
        },
        progress, conversion);
    if (terminal) std::fputs("\n", stderr);
    // Tested before `rendered`, since an interrupt also ends the render through the callback's
    // false and would otherwise be reported as a failed write.
    if (interrupted != 0) {
        writer.Abandon();
        SayLine("the render was interrupted; " + Shown(out) + " was not written");
        // SIGINT is 2, so Ctrl+C gives 130.
        return 128 + interrupted;
    }
    if (!rendered.ok()) {
        const std::string& cause = written.ok() ? rendered.why() : written.why();
        writer.Abandon();
        return Refuse("cannot write " + Shown(out) + ": " + cause);
    }
    if (const Status committed = writer.Commit(); !committed.ok()) {
        return Refuse("cannot write " + Shown(out) + ": " + committed.why());
    }
    return 0;
}

}  // namespace gridlume
