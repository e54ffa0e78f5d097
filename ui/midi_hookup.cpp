// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/midi_hookup.h"

#include <QTimer>
#include <optional>
#include <string>

#include "adapters/jack_clients/jack_clients.h"
#include "adapters/midi/midi_input_port.h"
#include "common/one_line.h"
#include "keyboard/midi_notes.h"
#include "ui/midi_queue_watcher.h"

namespace gridlume {

class MidiHookup {
  public:
    virtual ~MidiHookup() = default;
};

namespace {

constexpr int kPollMs = 500;

std::string NoSourceLine(const std::string& system, const std::string& pattern) {
    return "no " + system + " MIDI source matches " + Quoted(pattern) +
           "; the MIDI input waits for a connection";
}

// The port of the JACK output's client: it goes and comes back with the output, and its loss
// and return are said once each, as the output's are.
class JackMidiHookup final : public MidiHookup {
  public:
    JackMidiHookup(std::shared_ptr<JackMidiInput> input) : input_(std::move(input)) {
        open_ = Open();
        if (!open_) {
            if (input_->connect) {
                SayLine("MIDI input is off: no JACK MIDI port could be registered");
            }
        } else {
            SayUnmatched();
        }
        QObject::connect(&poll_, &QTimer::timeout, [this] { Follow(); });
        poll_.start(kPollMs);
    }

  private:
    bool Open() const {
        // relaxed: see JackMidiInput.
        return input_->open_connection.load(std::memory_order_relaxed) != 0;
    }

    void SayUnmatched() {
        if (input_->connect && input_->sources.load(std::memory_order_relaxed) == 0) {
            SayLine(NoSourceLine("JACK", *input_->connect));
        }
    }

    void Follow() {
        const bool open = Open();
        if (open == open_) return;
        open_ = open;
        if (!open) {
            lost_ = true;
            SayLine("the MIDI input was lost: its JACK server went away");
            return;
        }
        if (lost_) SayLine("the MIDI input is back");
        lost_ = false;
        SayUnmatched();
    }

    std::shared_ptr<JackMidiInput> input_;
    QTimer poll_;
    bool open_ = false;
    bool lost_ = false;
};

class RtMidiHookup final : public MidiHookup {
  public:
    RtMidiHookup(Synth& synth, const Options& options)
        : notes_(synth.keyboard(), options.midi_base),
          system_(options.audio == AudioBackend::Jack ? MidiSystem::Jack
                                                      : MidiSystem::AlsaThenJack),
          connect_(options.midi_connect) {}

    MidiInputPort& port() { return port_; }
    MidiSystem system() const { return system_; }

    // Connects the sources --midi-connect names, saying so when there is none yet.
    void ConnectSources() {
        if (!connect_ || !port_.ConnectSources(*connect_).empty()) return;
        SayLine(NoSourceLine(port_.system_name(), *connect_));
    }

    // `engine`: where messages went straight from RtMidi's thread; null when they wait for the
    // UI thread.
    void Watch(EngineHost* engine) {
        if (engine == nullptr) {
            watcher_.emplace(port_.queue(), [this](const MidiMessage& message) {
                notes_.Receive(message.bytes.data(), message.size);
            });
        }
        // What RtMidi says on its own thread is told once; MIDI goes on as well as it can.
        QObject::connect(&fault_poll_, &QTimer::timeout, [this] {
            if (const std::optional<std::string> fault = port_.TakeFault()) {
                SayLine("the MIDI input reported a fault: " + *fault);
                fault_poll_.stop();
            }
        });
        fault_poll_.start(kPollMs);
        QObject::connect(&return_poll_, &QTimer::timeout, [this] { FollowTheServer(); });
        return_poll_.start(kPollMs);
    }

  private:
    // A port whose JACK server went away is closed at once, so that nothing of the old server
    // stays open in the program and a new server can be joined; it opens again once a server
    // runs. Under --audio jack it waits for the sound output to be back first, so that the output
    // keeps the client name "Gridlume Synth". Its loss and its return are said once each.
    void FollowTheServer() {
        if (port_.Lost()) {
            port_.Close();
            lost_ = true;
            SayLine("the MIDI input was lost: its JACK server went away");
        }
        if (!lost_) return;
        if (system_ == MidiSystem::Jack && !JackClients::AnyOpen()) return;
        if (!port_.Open(system_).ok()) return;  // no server yet; the next poll tries again
        lost_ = false;
        SayLine("the MIDI input is back");
        ConnectSources();
    }

    MidiNoteInput notes_;
    MidiInputPort port_;
    // Both go before the port, whose queue and words they read.
    std::optional<MidiQueueWatcher> watcher_;
    QTimer fault_poll_;
    QTimer return_poll_;
    MidiSystem system_;
    std::optional<std::string> connect_;
    bool lost_ = false;
};

}  // namespace

void MidiHookupDeleter::operator()(MidiHookup* hookup) const {
    delete hookup;
}

MidiHandle StartMidi(const Options& options, Synth& synth, EngineHost* engine,
                     std::shared_ptr<JackMidiInput> jack_midi) {
    if (jack_midi) return MidiHandle(new JackMidiHookup(std::move(jack_midi)));
    std::unique_ptr<RtMidiHookup> hookup(new RtMidiHookup(synth, options));
    // Straight to the audio thread, stamped on arrival, heard from the next callback.
    hookup->port().SetReceiver(engine);
    if (const Status opened = hookup->port().Open(hookup->system()); !opened.ok()) {
        if (options.midi_connect) SayLine("MIDI input is off: " + opened.why());
        return nullptr;
    }
    hookup->ConnectSources();
    hookup->Watch(engine);
    return MidiHandle(hookup.release());
}

}  // namespace gridlume
