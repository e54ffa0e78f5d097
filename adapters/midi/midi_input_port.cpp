// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/midi/midi_input_port.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "adapters/jack_clients/jack_clients.h"
#include "adapters/midi/source_connections.h"
#include "sound/bounded_wait.h"

namespace gridlume {

namespace {

constexpr const char* kName = "Gridlume Synth";
// How long closing waits for a server before it gives up on it: a server that answers closes
// a client in milliseconds, and the sound output may take its own second as the program ends.
constexpr auto kCloseLimit = std::chrono::milliseconds(500);

void QuietJack(const char*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

MidiInputPort::MidiInputPort() = default;

MidiInputPort::~MidiInputPort() {
    Close();
}

void MidiInputPort::Close() {
    if (in_) {
        // From here on RtMidi's thread calls nothing of this port's: neither the queue nor the
        // words are reached once the port is given up on below.
        in_->cancelCallback();
        in_->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        // libjack waits without a bound for a server that has stopped answering, so the port
        // closes on a thread that is given up on after a while; it owns all it touches.
        std::shared_ptr<RtMidiIn> in(std::move(in_));
        RunWithin(
            [in = std::move(in), generation = jack_generation_]() mutable {
                in->closePort();
                in.reset();
                if (generation) JackClients::Closed(*generation, true);
            },
            kCloseLimit);
    }
    jack_generation_.reset();
    jack_port_.clear();
    api_ = 0;
}

bool MidiInputPort::Lost() const {
    return in_ && jack_generation_ && JackClients::Lost(*jack_generation_);
}

void MidiInputPort::OnMessage(double, std::vector<unsigned char>* message, void* arg) {
    auto* self = static_cast<MidiInputPort*>(arg);
    // Longer messages are system exclusive, which RtMidi already filters; nothing the synth plays.
    if (message == nullptr || message->empty() || message->size() > 3) return;
    if (self->receiver_ != nullptr) {
        self->receiver_->Receive(message->data(), message->size());
        return;
    }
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

Status MidiInputPort::TryOpen(int api) {
    error_.clear();
    words_->Take();  // what an earlier attempt said is told already
    std::optional<JackClients::Generation> generation;
    if (api == RtMidi::UNIX_JACK) {
        generation = JackClients::BeginOpen();
        if (!generation) {
            return Failure("a client of the JACK server that went away is still closing");
        }
    }
    // Declared before the port so that it goes after it: a failed attempt's client is closed
    // before it stops counting.
    struct Counted {
        std::optional<JackClients::Generation>& generation;
        ~Counted() {
            if (generation) JackClients::Closed(*generation, false);
        }
    } counted{generation};
    std::unique_ptr<RtMidiIn> in;
    try {
        in = std::make_unique<RtMidiIn>(static_cast<RtMidi::Api>(api), kName);
    } catch (const RtMidiError& error) {
        return Failure(RtMidiWords::OneLine(error.getMessage()));
    }
    // It warns, rather than throws, before an error callback can be set; the JACK side does so
    // when it finds no server, and then has no client to work with.
    if (std::optional<std::string> warned = words_->Take()) return Failure(std::move(*warned));
    in->setErrorCallback([](RtMidiError::Type type, const std::string& text,
                            void* self) { OnError(static_cast<int>(type), text, self); },
                         this);
    in->setCallback(&MidiInputPort::OnMessage, this);
    const std::vector<std::string> before =
        api == RtMidi::UNIX_JACK ? JackMidiInputsCalled(kName) : std::vector<std::string>{};
    try {
        in->openVirtualPort(kName);
    } catch (const RtMidiError& error) {
        return Failure(RtMidiWords::OneLine(error.getMessage()));
    }
    if (!error_.empty()) return Failure(error_);
    if (api == RtMidi::UNIX_JACK) {
        // RtMidi does not say what JACK named its client (a second "Gridlume Synth" is renamed),
        // so the new port is the one that was not there before.
        for (const std::string& port : JackMidiInputsCalled(kName)) {
            if (std::find(before.begin(), before.end(), port) == before.end()) jack_port_ = port;
        }
    }
    in_ = std::move(in);
    api_ = api;
    if (generation) JackClients::Opened(*generation);
    jack_generation_ = generation;
    generation.reset();  // counted from now on by the port, until Close
    return Success();
}

Status MidiInputPort::Open(MidiSystem system) {
    ui_thread_ = std::this_thread::get_id();
    if (!words_) words_.emplace();
    // Both libraries print to stderr by default; their failures reach us through RtMidi.
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    snd_lib_error_set_handler(QuietAlsa);

    Status alsa;
    if (system == MidiSystem::AlsaThenJack) {
        alsa = TryOpen(RtMidi::LINUX_ALSA);
        if (alsa.ok()) return alsa;
    }
    const Status jack = TryOpen(RtMidi::UNIX_JACK);
    if (jack.ok()) return jack;
    if (system == MidiSystem::Jack) {
        return Failure("no JACK MIDI port could be opened (" + jack.why() + ")");
    }
    return Failure("there is no ALSA sequencer (" + alsa.why() + ") and no JACK server (" +
                   jack.why() + ")");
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
