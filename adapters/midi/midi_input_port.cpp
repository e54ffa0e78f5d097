// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/midi/midi_input_port.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>

#include "adapters/midi/source_connections.h"

namespace gridlume {

namespace {

constexpr const char* kName = "Gridlume Synth";

void QuietJack(const char*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

MidiInputPort::MidiInputPort() = default;

MidiInputPort::~MidiInputPort() {
    if (!in_) return;
    in_->cancelCallback();
    in_->closePort();
    // Before the queue and the words go: RtMidi's thread must be gone while what it writes to
    // still exists.
    in_.reset();
}

void MidiInputPort::OnMessage(double, std::vector<unsigned char>* message, void* arg) {
    auto* self = static_cast<MidiInputPort*>(arg);
    // Longer messages are system exclusive, which RtMidi already filters; nothing the synth plays.
    if (message == nullptr || message->empty() || message->size() > 3) return;
    MidiMessage item;
    item.size = static_cast<std::uint8_t>(message->size());
    std::copy(message->begin(), message->end(), item.bytes.begin());
    self->queue_.Push(item);
}

void MidiInputPort::OnError(int, const std::string& text, void* arg) {
    auto* self = static_cast<MidiInputPort*>(arg);
    if (std::this_thread::get_id() == self->ui_thread_) {
        if (self->error_.empty()) self->error_ = RtMidiWords::OneLine(text);
        return;
    }
    // RtMidi's thread, the words' one writer once the port is open.
    self->words_->Say(text);
}

bool MidiInputPort::TryOpen(int api, std::string& why) {
    error_.clear();
    words_->Take();  // what an earlier attempt said is told already
    std::unique_ptr<RtMidiIn> in;
    try {
        in = std::make_unique<RtMidiIn>(static_cast<RtMidi::Api>(api), kName);
    } catch (const RtMidiError& error) {
        why = RtMidiWords::OneLine(error.getMessage());
        return false;
    }
    // It warns, rather than throws, before an error callback can be set; the JACK side does so
    // when it finds no server, and then has no client to work with.
    if (const std::optional<std::string> warned = words_->Take()) {
        why = *warned;
        return false;
    }
    in->setErrorCallback(
        [](RtMidiError::Type type, const std::string& text, void* self) {
            OnError(static_cast<int>(type), text, self);
        },
        this);
    in->setCallback(&MidiInputPort::OnMessage, this);
    const std::vector<std::string> before =
        api == RtMidi::UNIX_JACK ? JackMidiInputsCalled(kName) : std::vector<std::string>{};
    try {
        in->openVirtualPort(kName);
    } catch (const RtMidiError& error) {
        why = RtMidiWords::OneLine(error.getMessage());
        return false;
    }
    if (!error_.empty()) {
        why = error_;
        return false;
    }
    if (api == RtMidi::UNIX_JACK) {
        // RtMidi does not say what JACK named its client (a second "Gridlume Synth" is renamed),
        // so the new port is the one that was not there before.
        for (const std::string& port : JackMidiInputsCalled(kName)) {
            if (std::find(before.begin(), before.end(), port) == before.end()) jack_port_ = port;
        }
    }
    in_ = std::move(in);
    api_ = api;
    return true;
}

std::optional<std::string> MidiInputPort::Open(MidiSystem system) {
    ui_thread_ = std::this_thread::get_id();
    if (!words_) words_.emplace();
    // Both libraries print to stderr by default; their failures reach us through RtMidi.
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    snd_lib_error_set_handler(QuietAlsa);

    std::string alsa_why;
    if (system == MidiSystem::AlsaThenJack && TryOpen(RtMidi::LINUX_ALSA, alsa_why)) {
        return std::nullopt;
    }
    std::string jack_why;
    if (TryOpen(RtMidi::UNIX_JACK, jack_why)) return std::nullopt;
    if (system == MidiSystem::Jack) return "no JACK MIDI port could be opened (" + jack_why + ")";
    return "there is no ALSA sequencer (" + alsa_why + ") and no JACK server (" + jack_why + ")";
}

std::vector<std::string> MidiInputPort::ConnectSources(const std::string& pattern) {
    if (!in_) return {};
    if (api_ == RtMidi::UNIX_JACK) {
        if (jack_port_.empty()) return {};
        return ConnectJackSources(pattern, jack_port_);
    }
    return ConnectAlsaSources(pattern, kName);
}

std::optional<std::string> MidiInputPort::TakeFault() {
    if (!in_) return std::nullopt;
    return words_->Take();
}

std::string MidiInputPort::system_name() const {
    if (!in_) return {};
    return api_ == RtMidi::UNIX_JACK ? "JACK" : "ALSA sequencer";
}

}  // namespace gridlume
