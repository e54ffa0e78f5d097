// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace gridlume {

// Stops the ALSA library from printing its own diagnostics on stderr. When no sound output can
// be opened, ALSA prints eight lines of configuration errors before SDL hands us one reason;
// the user needs only that one line. Call once, on the UI thread, before SDL opens audio. The
// handler it installs does nothing, so ALSA may call it from any thread, the audio thread too.
void SilenceAlsaDiagnostics();

}  // namespace gridlume
