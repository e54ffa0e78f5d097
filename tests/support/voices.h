// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "sound/voice_state.h"

namespace gridlume::testing {

// A voice whose oscillator 1 is a sine of `tone` at `level` and whose oscillator 2 is silenced by
// the first modulator standing at speed 0.
inline VoiceState SineVoice(int tone, int level) {
    VoiceState voice;
    voice.tone = static_cast<std::int16_t>(tone);
    voice.level = static_cast<std::int16_t>(level);
    voice.amplitude1 = voice.level;
    voice.amplitude2 = voice.level;
    voice.shape1 = 7;
    return voice;
}

}  // namespace gridlume::testing
