// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sound_output.h"

#include "adapters/jack_audio/jack_sound_device.h"
#include "adapters/sdl_audio/sdl_sound_device.h"

namespace gridlume {

std::unique_ptr<SoundDevice> MakeSoundDevice(const Options& options) {
    switch (options.audio) {
        case AudioBackend::Jack:
            return std::make_unique<JackSoundDevice>(!options.no_connect);
        case AudioBackend::Sdl:
            break;
    }
    return std::make_unique<SdlSoundDevice>();
}

}  // namespace gridlume
