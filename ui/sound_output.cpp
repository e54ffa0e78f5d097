// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sound_output.h"

#include "adapters/jack_audio/jack_sound_device.h"
#include "adapters/pulse_audio/pulse_sound_device.h"
#include "adapters/sdl_audio/sdl_sound_device.h"

namespace gridlume {

namespace {

// SDL2's PulseAudio back-end keeps one period on the server, so a long period is its only guard
// against underruns; its ALSA back-end keeps two.
constexpr int kSdlDefaultPeriod = 256;

std::unique_ptr<SoundDevice> MakePulse(const Options& options) {
    PulseBuffering buffering;
    // Handed on even when --period was not given; unlike for SDL2, no default is filled in here.
    buffering.period_frames = options.period_frames;
    return std::make_unique<PulseSoundDevice>(buffering);
}

// `engine` and `jack_midi` reach a device only in the Jack case; the other outputs leave both
// unused.
std::unique_ptr<SoundDevice> MakeOutput(const Options& options, EngineHost* engine,
                                        std::shared_ptr<JackMidiInput> jack_midi) {
    switch (options.audio) {
        case AudioBackend::Jack:
            return std::make_unique<JackSoundDevice>(
                !options.no_connect, std::chrono::seconds(1),
                JackStudioTime{engine, options.sync == SyncOption::Jack, options.send_clock},
                std::move(jack_midi));
        case AudioBackend::Pulse:
            return MakePulse(options);
        case AudioBackend::Automatic:
            // Only the automatic choice asks first. Without an answer it breaks out to the SDL2
            // return below, as Sdl does, whereas an explicit Pulse is built unasked and so never
            // turns into SDL2.
            if (PulseServerAnswers()) return MakePulse(options);
            break;
        case AudioBackend::Sdl:
            break;
    }
    return std::make_unique<SdlSoundDevice>(options.period_frames.value_or(kSdlDefaultPeriod));
}

}  // namespace

std::unique_ptr<SoundDevice> MakeSoundDevice(const Options& options, EngineHost* engine,
                                             std::shared_ptr<JackMidiInput> jack_midi) {
    std::unique_ptr<SoundDevice> device = MakeOutput(options, engine, std::move(jack_midi));
    // Set here, on whichever device came back, so that --raw-output holds for each output and is
    // in place before the caller gets the device.
    device->SetRateConversion(options.raw_output ? RateConversion::Raw
                                                 : RateConversion::BandLimited);
    return device;
}

}  // namespace gridlume
