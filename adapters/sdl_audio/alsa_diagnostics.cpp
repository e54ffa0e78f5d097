// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/sdl_audio/alsa_diagnostics.h"

#include <alsa/asoundlib.h>

namespace gridlume {

namespace {

// SDL reports the failure that matters through SDL_GetError; what ALSA says on the way there
// (a missing card, an undefined PCM) is noise the user cannot act on.
void IgnoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaDiagnostics() {
    // SDL loads libasound.so.2 at run time; it is the same library as the one linked here, so
    // the handler set here is the one SDL's calls see.
    snd_lib_error_set_handler(&IgnoreAlsaDiagnostic);
}

}  // namespace gridlume
