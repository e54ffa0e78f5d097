// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/sdl_audio/sdl_sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>

namespace gridlume {

namespace {

constexpr int kRequestedRate = 4 * kTableRate;  // 44100: the buffers map onto it exactly

std::string SdlReason(const char* what) {
    const char* detail = SDL_GetError();
    if (detail == nullptr || *detail == '\0') return what;
    return std::string(what) + ": " + detail;
}

// steady_clock is a vDSO read on Linux: no system call on the audio thread.
std::uint64_t NowNs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The audio thread is the only writer of these figures, so a plain load and store keep the max.
// relaxed: readers only want a recent value; nothing else is published through them.
void KeepLargest(std::atomic<std::uint64_t>& slot, std::uint64_t value) {
    if (value > slot.load(std::memory_order_relaxed)) {
        slot.store(value, std::memory_order_relaxed);
    }
}

}  // namespace

SdlSoundDevice::SdlSoundDevice(int period_frames) : requested_period_(period_frames) {}

SdlSoundDevice::~SdlSoundDevice() {
    ReleaseSound();
}

DeviceStatus SdlSoundDevice::InitSound() {
    if (device_id_ != 0) return DeviceStatus::Success();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return DeviceStatus::Failure(SdlReason("the audio subsystem could not start"));
    }
    subsystem_ = true;

    SDL_AudioSpec desired{};
    desired.freq = kRequestedRate;
    desired.format = AUDIO_S16SYS;
    desired.channels = 1;
    desired.samples = static_cast<Uint16>(requested_period_);
    desired.callback = &SdlSoundDevice::Callback;
    desired.userdata = this;
    SDL_AudioSpec obtained{};
    // Format and channels stay ours (SDL converts if it must); rate and period may follow the
    // device, and the mixer interpolates to whatever rate comes back.
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        // SDL's reason already says what failed ("ALSA: Couldn't open audio device: ..."); the
        // start-up names the step, so adding our own words here would say it twice.
        const char* detail = SDL_GetError();
        DeviceStatus failure =
            DeviceStatus::Failure(*detail != '\0' ? detail : "SDL gave no reason");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return failure;
    }
    device_id_ = id;
    device_rate_ = obtained.freq;
    obtained_period_ = obtained.samples;
    // The two buffers are the mixer's own memory; creating them cannot fail.
    buffers_[0] = true;
    buffers_[1] = true;
    return DeviceStatus::Success();
}

DeviceStatus SdlSoundDevice::Play(int buffer) {
    if (buffer != 0 && buffer != 1) return DeviceStatus::Failure("no such sound buffer");
    if (!buffers_[buffer] || device_id_ == 0) {
        return DeviceStatus::Failure("the sound buffer does not exist");
    }
    mixer_.SetPlaying(buffer, true);
    if (!running_) {
        SDL_PauseAudioDevice(device_id_, 0);
        running_ = true;
    }
    return DeviceStatus::Success();
}

bool SdlSoundDevice::WriteWave(int index, const WaveTable& table) {
    if (index != 0 && index != 1) return false;
    if (!buffers_[index]) return false;
    mixer_.Publish(index, table);
    return true;
}

void SdlSoundDevice::ReleaseSound() {
    for (int index = 0; index < 2; ++index) {
        if (!buffers_[index]) continue;
        mixer_.SetPlaying(index, false);
        buffers_[index] = false;
    }
    if (device_id_ != 0) {
        SDL_CloseAudioDevice(device_id_);
        device_id_ = 0;
        running_ = false;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

std::optional<std::string> SdlSoundDevice::TakeLossReport() {
    if (loss_reported_ || device_id_ == 0) return std::nullopt;
    if (SDL_GetAudioDeviceStatus(device_id_) != SDL_AUDIO_STOPPED) return std::nullopt;
    loss_reported_ = true;
    return std::string("its device or sound server went away");
}

CallbackStats SdlSoundDevice::stats() const {
    // relaxed: independent figures for display; no data hangs off them.
    return CallbackStats{periods_.load(std::memory_order_relaxed),
                         longest_callback_ns_.load(std::memory_order_relaxed),
                         longest_gap_ns_.load(std::memory_order_relaxed)};
}

void SdlSoundDevice::ArmOnsetProbe() {
    onset_ns_.store(0, std::memory_order_relaxed);
    // release: the cleared time is visible before the callback can see the probe armed.
    onset_armed_.store(true, std::memory_order_release);
}

std::uint64_t SdlSoundDevice::onset_ns() const {
    return onset_ns_.load(std::memory_order_acquire);
}

void SdlSoundDevice::Callback(void* self, std::uint8_t* stream, int length) {
    static_cast<SdlSoundDevice*>(self)->Render(stream, length);
}

void SdlSoundDevice::Render(std::uint8_t* stream, int length) {
    const std::uint64_t start = NowNs();
    if (last_start_ns_ != 0) KeepLargest(longest_gap_ns_, start - last_start_ns_);
    last_start_ns_ = start;

    // The stream is S16 mono as opened, so two bytes a frame; SDL aligns it for Sint16.
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    const int frames = length / 2;
    mixer_.Render(samples, frames, device_rate_);

    // relaxed: the probe is a measuring aid; a period's delay in seeing it armed is harmless.
    const bool probing = onset_armed_.load(std::memory_order_relaxed);
    const bool audible =
        probing && std::any_of(samples, samples + frames, [](std::int16_t s) { return s != 0; });

    const std::uint64_t end = NowNs();
    KeepLargest(longest_callback_ns_, end - start);
    if (audible) {
        // release: pairs with the acquire in onset_ns().
        onset_ns_.store(end, std::memory_order_release);
        onset_armed_.store(false, std::memory_order_relaxed);
    }
    // relaxed: a counter read for display only.
    periods_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace gridlume
