// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/sdl_audio/sdl_sound_device.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace gridlume {

namespace {

constexpr int kRequestedRate = 4 * kTableRate;  // 44100: the buffers map onto it exactly

std::string SdlReason(const char* what) {
    const char* detail = SDL_GetError();
    if (detail == nullptr || *detail == '\0') return what;
    return std::string(what) + ": " + detail;
}

// One open SDL audio device, holding its own reference on the audio subsystem, so that a
// reconnection starts SDL's back-end afresh (a PulseAudio back-end keeps a context that dies
// with its server).
class SdlStream final : public OutputStream {
  public:
    static Result<std::unique_ptr<OutputStream>> Open(const std::shared_ptr<RenderSource>& source,
                                                      int period_frames) {
        // Without the hint SDL's "time critical" is only nice -20, which underruns whenever a
        // busy machine wakes the thread a little late.
        SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return Failure(SdlReason("the audio subsystem could not start"));
        }
        std::unique_ptr<SdlStream> stream(new SdlStream(source));
        SDL_AudioSpec desired{};
        desired.freq = kRequestedRate;
        desired.format = AUDIO_S16SYS;
        desired.channels = 1;
        desired.samples = static_cast<Uint16>(period_frames);
        desired.callback = &SdlStream::Callback;
        desired.userdata = stream.get();
        SDL_AudioSpec obtained{};
        // Format and channels stay ours (SDL converts if it must); rate and period may follow
        // the device, and the mixer interpolates to whatever rate comes back.
        stream->id_ =
            SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (stream->id_ == 0) {
            // SDL's reason already says what failed ("ALSA: Couldn't open audio device: ...");
            // the start-up names the step, so adding our own words here would say it twice.
            const char* detail = SDL_GetError();
            // The destructor gives the subsystem back.
            return Failure(*detail != '\0' ? detail : "SDL gave no reason");
        }
        stream->rate_ = obtained.freq;
        stream->period_ = obtained.samples;
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

    ~SdlStream() override {
        // Waits for a running callback to end; the device closes this on a thread it can give
        // up on.
        if (id_ != 0) SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Status Start() override {
        SDL_PauseAudioDevice(id_, 0);
        return Success();
    }

    bool Lost() const override { return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }
    int rate() const override { return rate_; }
    int period_frames() const override { return period_; }

    std::string Describe() override {
        const char* driver = SDL_GetCurrentAudioDriver();
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      "sound output: SDL2 %s, %d Hz, period %d frames (%.2f ms), server latency "
                      "not reported by SDL2, ",
                      driver ? driver : "?", rate_, period_, 1000.0 * period_ / rate_);
        std::string line = figures;
        // acquire: pairs with the callback's release of its thread's handle.
        const unsigned long thread = audio_thread_.load(std::memory_order_acquire);
        if (thread == 0) return line + "audio thread not yet running";
        int policy = SCHED_OTHER;
        sched_param parameters{};
        pthread_getschedparam(static_cast<pthread_t>(thread), &policy, &parameters);
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            return line + "real-time scheduling " +
                   (policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR") + " priority " +
                   std::to_string(parameters.sched_priority);
        }
        return line + "real-time scheduling refused, playing at normal priority";
    }

  private:
    explicit SdlStream(std::shared_ptr<RenderSource> source) : source_(std::move(source)) {}

    // Audio thread.
    static void Callback(void* self, std::uint8_t* stream, int length) {
        auto* me = static_cast<SdlStream*>(self);
        // relaxed first look, release store: Describe() reads the handle with acquire.
        if (me->audio_thread_.load(std::memory_order_relaxed) == 0) {
            me->audio_thread_.store(static_cast<unsigned long>(pthread_self()),
                                    std::memory_order_release);
        }
        // The stream is S16 mono as opened, so two bytes a frame; SDL aligns it for Sint16.
        me->source_->Render(reinterpret_cast<std::int16_t*>(stream), length / 2, me->rate_);
    }

    std::shared_ptr<RenderSource> source_;
    SDL_AudioDeviceID id_ = 0;
    // Written before the device is first unpaused, read by the callback afterwards; SDL's
    // device lock taken by the unpause orders the two.
    int rate_ = 0;
    int period_ = 0;
    std::atomic<unsigned long> audio_thread_{0};
};

}  // namespace

SdlSoundDevice::SdlSoundDevice(int period_frames)
    : ReconnectingSoundDevice([period_frames](const std::shared_ptr<RenderSource>& source) {
          return SdlStream::Open(source, period_frames);
      }) {}

}  // namespace gridlume
