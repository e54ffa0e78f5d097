// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/jack_audio/jack_sound_device.h"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>

namespace gridlume {

namespace {

constexpr const char* kClientName = "Gridlume Synth";
constexpr const char* kPortName = "out";
// The mixer renders this much at a time: about 0.7 ms, so a table written mid-period of a long
// period starts within that of its frame, and no period length needs a heap buffer.
constexpr int kChunkFrames = 32;
constexpr float kInt16Scale = 1.0f / 32768.0f;

// libjack prints to stderr by default, and it keeps printing long after opening (a lost server,
// a failed connection); every failure that matters comes back through a status instead.
void Quiet(const char*) {}

std::string OpenFailure(jack_status_t status) {
    if ((status & JackServerFailed) != 0) return "no JACK server is running";
    if ((status & JackVersionError) != 0) return "the JACK server speaks another protocol version";
    if ((status & JackNameNotUnique) != 0) return "the JACK client name is taken";
    return "the JACK server refused the client";
}

}  // namespace

struct JackCallbacks {
    // JACK's process thread; lock-free, no allocation, no system call.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackSoundDevice*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->port_, frames));
        // relaxed: the rate is a lone value; it only has to be one the server really runs at.
        const int rate = self->rate_.load(std::memory_order_relaxed);
        const bool late = frames > JackSoundDevice::kLivePeriodFrames;
        // The frames this period plays, one period back when it plays late.
        const jack_nframes_t first = jack_last_frame_time(self->client_) - (late ? frames : 0);
        if (!late) self->ApplyWritten(std::nullopt);
        std::int16_t chunk[kChunkFrames];
        for (jack_nframes_t done = 0; done < frames;) {
            const int count = static_cast<int>(std::min<jack_nframes_t>(kChunkFrames, frames - done));
            if (late) self->ApplyWritten(first + done);
            self->mixer_.Render(chunk, count, rate);
            for (int i = 0; i < count; ++i) out[done + i] = chunk[i] * kInt16Scale;
            done += static_cast<jack_nframes_t>(count);
        }
        return 0;
    }

    static int RateChanged(jack_nframes_t rate, void* arg) {
        static_cast<JackSoundDevice*>(arg)->rate_.store(static_cast<int>(rate),
                                                        std::memory_order_relaxed);
        return 0;
    }

    // Called on a JACK thread when the server goes away or throws the client out.
    static void ServerGone(jack_status_t, const char* reason, void* arg) {
        auto* self = static_cast<JackSoundDevice*>(arg);
        const char* text = reason != nullptr && *reason != '\0' ? reason : "the JACK server stopped";
        std::strncpy(self->loss_reason_.data(), text, self->loss_reason_.size() - 1);
        // release: the reason's bytes are visible before the flag that announces them.
        self->lost_.store(true, std::memory_order_release);
    }
};

JackSoundDevice::JackSoundDevice(bool connect_playback)
    : connect_playback_(connect_playback), pending_(kPendingTables) {}

void JackSoundDevice::ApplyWritten(std::optional<std::uint32_t> until) {
    // relaxed: only this thread writes the tail.
    std::size_t tail = pending_tail_.load(std::memory_order_relaxed);
    // acquire: pairs with the release in WriteWave, so the slots up to the head are whole.
    const std::size_t head = pending_head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        const StampedTable& written = pending_[tail % kPendingTables];
        // Frame times wrap around; the signed difference still orders two within a day.
        if (until && static_cast<std::int32_t>(written.stamp - *until) > 0) break;
        mixer_.Publish(written.buffer, written.table);
    }
    // release: the slots are free to overwrite only after they have been copied out.
    pending_tail_.store(tail, std::memory_order_release);
}

JackSoundDevice::~JackSoundDevice() {
    ReleaseSound();
}

Status JackSoundDevice::InitSound() {
    if (client_ != nullptr) return Success();
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    jack_status_t status{};
    // JackNoStartServer: a missing server is the user's to start, never ours to spawn.
    client_ = jack_client_open(kClientName, JackNoStartServer, &status);
    if (client_ == nullptr) return Failure(OpenFailure(status));
    port_ = jack_port_register(client_, kPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr) {
        jack_client_close(client_);
        client_ = nullptr;
        return Failure("the JACK output port could not be registered");
    }
    rate_.store(static_cast<int>(jack_get_sample_rate(client_)), std::memory_order_relaxed);
    jack_set_process_callback(client_, &JackCallbacks::Process, this);
    jack_set_sample_rate_callback(client_, &JackCallbacks::RateChanged, this);
    jack_on_info_shutdown(client_, &JackCallbacks::ServerGone, this);
    // The two buffers are the mixer's own memory; creating them cannot fail.
    buffers_[0] = true;
    buffers_[1] = true;
    return Success();
}

Status JackSoundDevice::Play(int buffer) {
    if (buffer != 0 && buffer != 1) return Failure("no such sound buffer");
    if (!buffers_[buffer] || client_ == nullptr) {
        return Failure("the sound buffer does not exist");
    }
    mixer_.SetPlaying(buffer, true);
    if (!active_) {
        if (jack_activate(client_) != 0) {
            return Failure("the JACK server would not run the client");
        }
        active_ = true;
        if (connect_playback_) ConnectPlayback();
    }
    return Success();
}

void JackSoundDevice::ConnectPlayback() {
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | JackPortIsInput);
    if (ports == nullptr) return;
    // One mono port feeds both sides of a stereo pair.
    for (int i = 0; i < 2 && ports[i] != nullptr; ++i) {
        jack_connect(client_, jack_port_name(port_), ports[i]);
    }
    jack_free(ports);
}

bool JackSoundDevice::WriteWave(int index, const WaveTable& table) {
    if (index != 0 && index != 1) return false;
    if (!buffers_[index] || client_ == nullptr) return false;
    // A client whose server has gone has no frame time to read, and nothing plays the table.
    // acquire: pairs with the release in ServerGone.
    if (lost_.load(std::memory_order_acquire)) return true;
    // relaxed: only this thread writes the head.
    const std::size_t head = pending_head_.load(std::memory_order_relaxed);
    // acquire: the process thread has finished copying the slot it released. A full ring means
    // the process callback is not running (not yet active, or the server is gone): the newest
    // table waits for the next pass.
    if (head - pending_tail_.load(std::memory_order_acquire) == kPendingTables) return true;
    StampedTable& slot = pending_[head % kPendingTables];
    slot.stamp = jack_frame_time(client_);
    slot.buffer = index;
    slot.table = table;
    // release: the slot's bytes are visible before the count that publishes them.
    pending_head_.store(head + 1, std::memory_order_release);
    return true;
}

void JackSoundDevice::ReleaseSound() {
    for (int index = 0; index < 2; ++index) {
        if (!buffers_[index]) continue;
        mixer_.SetPlaying(index, false);
        buffers_[index] = false;
    }
    if (client_ == nullptr) return;
    // acquire: pairs with the release in ServerGone.
    if (!lost_.load(std::memory_order_acquire)) {
        // Deactivating waits for the process callback to finish its period, so the mixer is not
        // read once this returns.
        if (active_) jack_deactivate(client_);
    }
    jack_client_close(client_);
    client_ = nullptr;
    port_ = nullptr;
    active_ = false;
}

std::optional<std::string> JackSoundDevice::TakeLossReport() {
    if (loss_reported_ || !lost_.load(std::memory_order_acquire)) return std::nullopt;
    loss_reported_ = true;
    return std::string(loss_reason_.data());
}

std::string JackSoundDevice::port_name() const {
    if (port_ == nullptr) return {};
    return jack_port_name(port_);
}

}  // namespace gridlume
