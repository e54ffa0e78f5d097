// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "sound/clock.h"
#include "sound/generator.h"
#include "sound/memory_sound_device.h"
#include "sound/meters.h"
#include "sound/voice_state.h"

namespace gridlume::testing {

// One voice wired to a generator, a hand-set clock, the in-memory device (open, both buffers
// looping) and a meter frame.
struct GeneratorRig {
    VoiceState voice;
    ManualClock clock;
    MemorySoundDevice device;
    MeterFrame meters;
    Generator generator{voice, clock, device, meters};

    GeneratorRig() {
        device.InitSound();
        device.Play(0);
        device.Play(1);
    }

    // A note as the trigger leaves it: both amplitudes already equal to the level, so that
    // point 0 sounds at the same level as the rest.
    void Note(int tone, int level, int shape1, int shape2) {
        voice.tone = static_cast<std::int16_t>(tone);
        voice.envlevel = static_cast<std::int16_t>(level);
        voice.amp1 = voice.envlevel;
        voice.amp2 = voice.envlevel;
        voice.Optos1 = static_cast<std::int16_t>(shape1);
        voice.Optos2 = static_cast<std::int16_t>(shape2);
    }
};

}  // namespace gridlume::testing
