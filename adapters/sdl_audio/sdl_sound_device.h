// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sound/reconnecting_sound_device.h"
#include "sound/render_source.h"

namespace gridlume {

// The sound output through SDL2's audio subsystem, for systems whose only sound is ALSA (and for
// --audio sdl): one output device with a callback that plays the shared RenderSource, reopened
// after a loss like every real output. Asks for 44100 Hz signed 16-bit mono in periods of about
// `period_frames`, takes whatever rate the device prefers instead, and has SDL make its audio
// thread real-time (through rtkit where it must).
// Every member is UI thread only unless it says otherwise.
class SdlSoundDevice final : public ReconnectingSoundDevice {
  public:
    explicit SdlSoundDevice(int period_frames = 256);
};

}  // namespace gridlume
