// SPDX-License-Identifier: GPL-3.0-or-later
#include "jack_probe.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace gridlume::testing {

namespace {
// Stands in for libjack's default handlers, which print their messages.
void Quiet(const char*) {}
}  // namespace

JackProbe::JackProbe(double seconds) {
    // Set before the client is opened, so that a failed connection is quiet too.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // With JackNoStartServer a missing server makes the open fail instead of launching one; ok()
    // then reports false.
    client_ = jack_client_open("gridlume-probe", JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    rate_ = static_cast<int>(jack_get_sample_rate(client_));
    // Sized before activation, because the process callback writes into this memory and must never
    // allocate: 4 s at 48000 Hz is 192000 samples.
    recorded_.assign(static_cast<std::size_t>(seconds * rate_), 0.0f);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    midi_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &JackProbe::Process, this);
    // A half-made client is closed and set to null, the one state the other methods check for.
    if (in_ == nullptr || midi_ == nullptr || jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackProbe::~JackProbe() {
    // Closing ends the process callbacks, which use this object's members, before those members
    // are destroyed.
    if (client_ != nullptr) jack_client_close(client_);
}

std::string JackProbe::audio_in() const {
    return client_ ? jack_port_name(in_) : "";
}
std::string JackProbe::midi_out() const {
    return client_ ? jack_port_name(midi_) : "";
}

bool JackProbe::Connect(const std::string& from, const std::string& to) {
    return client_ != nullptr && jack_connect(client_, from.c_str(), to.c_str()) == 0;
}

std::vector<std::string> JackProbe::ConnectionsOf(const std::string& port) const {
    std::vector<std::string> names;
    if (client_ == nullptr) return names;
    jack_port_t* handle = jack_port_by_name(client_, port.c_str());
    if (handle == nullptr) return names;
    // Asks the server, so it also works for ports other clients own. The list ends in a null
    // pointer and is released with jack_free once the names are copied.
    const char** connections = jack_port_get_all_connections(client_, handle);
    if (connections == nullptr) return names;
    for (int i = 0; connections[i] != nullptr; ++i) names.emplace_back(connections[i]);
    jack_free(connections);
    return names;
}

bool JackProbe::HasPort(const std::string& port) const {
    return client_ != nullptr && jack_port_by_name(client_, port.c_str()) != nullptr;
}

std::vector<std::string> JackProbe::ClientsOnTheServer() const {
    std::vector<std::string> clients;
    if (client_ == nullptr) return clients;
    const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
        const std::string name(ports[i]);
        // A full port name is "client:port", so "gridlume-probe:in" gives "gridlume-probe".
        const std::string client = name.substr(0, name.find(':'));
        if (std::find(clients.begin(), clients.end(), client) == clients.end()) {
            clients.push_back(client);
        }
    }
    if (ports != nullptr) jack_free(ports);
    return clients;
}

std::vector<std::string> JackProbe::PortsOf(const std::string& client, bool midi,
                                            bool input) const {
    std::vector<std::string> found;
    if (client_ == nullptr) return found;
    // The pattern is a regular expression; the anchor and the colon keep "synth" from also
    // matching "synth-2:out".
    const char** ports = jack_get_ports(client_, ("^" + client + ":").c_str(),
                                        midi ? JACK_DEFAULT_MIDI_TYPE : JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsInput : JackPortIsOutput);
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i) found.emplace_back(ports[i]);
    if (ports != nullptr) jack_free(ports);
    return found;
}

void JackProbe::StartRecording() {
    // Set before recording_: a period that sees recording_ also sees the restart, and does not
    // append to the previous take.
    restart_.store(true, std::memory_order_release);
    recording_.store(true, std::memory_order_release);
}

std::vector<std::int16_t> JackProbe::StopRecording() {
    recording_.store(false, std::memory_order_release);
    // Let a period that is writing finish before the samples are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t count = written_.load(std::memory_order_acquire);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Full scale is 32768, so 0.5 becomes 16384, while 1.0 would not fit and is clamped to
        // 32767.
        samples[i] = static_cast<std::int16_t>(
            std::clamp(std::lround(recorded_[i] * 32768.0f), -32768L, 32767L));
    }
    return samples;
}

std::uint32_t JackProbe::SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    if (client_ == nullptr) return 0;
    pending_ = {status, data1, data2};
    sent_at_.store(0, std::memory_order_relaxed);
    // Hands the message to the process thread, so the bytes must be in place first. Process clears
    // the flag after storing sent_at_, which is why a cleared flag means the time can be read.
    has_pending_.store(true, std::memory_order_release);
    for (int waited = 0; waited < 1000; ++waited) {
        if (!has_pending_.load(std::memory_order_acquire)) {
            return sent_at_.load(std::memory_order_relaxed);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Runs on JACK's own thread once a period, so it neither locks nor allocates and shares state with
// the test through atomics. A nonzero return would make JACK drop the client.
int JackProbe::Process(std::uint32_t frames, void* arg) {
    auto* self = static_cast<JackProbe*>(arg);
    const jack_nframes_t period_start = jack_last_frame_time(self->client_);

    void* midi = jack_port_get_buffer(self->midi_, frames);
    // The buffer has to be cleared every period, even with nothing to send, or old events could go
    // out again.
    jack_midi_clear_buffer(midi);
    if (self->has_pending_.load(std::memory_order_acquire)) {
        // Offset 0 is the period's first frame, which makes period_start the event's exact time.
        jack_midi_event_write(midi, 0, self->pending_.data(), self->pending_.size());
        self->sent_at_.store(period_start, std::memory_order_relaxed);
        self->has_pending_.store(false, std::memory_order_release);
    }

    if (!self->recording_.load(std::memory_order_acquire)) return 0;
    std::size_t written = self->written_.load(std::memory_order_relaxed);
    // The exchange clears the request as it reads it, so only one period starts the take over and
    // stamps its start time.
    if (self->restart_.exchange(false, std::memory_order_acq_rel)) {
        written = 0;
        self->record_start_.store(period_start, std::memory_order_release);
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(self->in_, frames));
    // A full buffer leaves no room and later periods copy nothing: with 100 places left, a period
    // of 256 frames keeps its first 100.
    const std::size_t room = self->recorded_.size() - written;
    const std::size_t count = std::min<std::size_t>(frames, room);
    std::copy_n(in, count, self->recorded_.begin() + static_cast<std::ptrdiff_t>(written));
    // Published after the copy, so a reader that loads this count finds every sample below it
    // written.
    self->written_.store(written + count, std::memory_order_release);
    return 0;
}

}  // namespace gridlume::testing
