// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/midi_hookup.h"

#include <QTimer>
#include <optional>
#include <string>

#include "adapters/midi/midi_input_port.h"
#include "common/one_line.h"
#include "keyboard/midi_notes.h"
#include "ui/midi_queue_watcher.h"

namespace gridlume {

class MidiHookup {
  public:
    MidiHookup(Synth& synth, int base) : notes_(synth.keyboard(), base) {}

    MidiInputPort& port() { return port_; }

    void Watch() {
        watcher_.emplace(port_.queue(), [this](const MidiMessage& message) {
            notes_.Receive(message.bytes.data(), message.size);
        });
        // What RtMidi says on its own thread is told once; MIDI goes on as well as it can.
        QObject::connect(&fault_poll_, &QTimer::timeout, [this] {
            if (const std::optional<std::string> fault = port_.TakeFault()) {
                SayLine("the MIDI input reported a fault: " + *fault);
                fault_poll_.stop();
            }
        });
        fault_poll_.start(kFaultPollMs);
    }

  private:
    static constexpr int kFaultPollMs = 500;

    MidiNoteInput notes_;
    MidiInputPort port_;
    // Both go before the port, whose queue and words they read.
    std::optional<MidiQueueWatcher> watcher_;
    QTimer fault_poll_;
};

void MidiHookupDeleter::operator()(MidiHookup* hookup) const {
    delete hookup;
}

MidiHandle StartMidi(const Options& options, Synth& synth) {
    MidiHandle hookup(new MidiHookup(synth, options.midi_base));
    const MidiSystem system =
        options.audio == AudioBackend::Jack ? MidiSystem::Jack : MidiSystem::AlsaThenJack;
    if (const Status opened = hookup->port().Open(system); !opened.ok()) {
        if (options.midi_connect) SayLine("MIDI input is off: " + opened.why());
        return nullptr;
    }
    if (options.midi_connect &&
        hookup->port().ConnectSources(*options.midi_connect).empty()) {
        SayLine("no " + hookup->port().system_name() + " MIDI source matches " +
                Quoted(*options.midi_connect) + "; the MIDI input waits for a connection");
    }
    hookup->Watch();
    return hookup;
}

}  // namespace gridlume
