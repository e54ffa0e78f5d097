// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/midi_hookup.h"

#include <QSocketNotifier>
#include <cstdio>

#include "adapters/midi/midi_input_port.h"
#include "keyboard/midi_notes.h"

namespace gridlume {

class MidiHookup {
  public:
    MidiHookup(Synth& synth, int base) : notes_(synth.keyboard(), base) {}

    MidiInputPort& port() { return port_; }

    // The eventfd wakes the event loop the moment RtMidi's thread queues a message, so a note
    // waits for no timer tick before it triggers.
    void Watch() {
        const int fd = port_.queue().wake_fd();
        if (fd < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    }

  private:
    void Drain() {
        MidiMessageQueue& queue = port_.queue();
        queue.ClearWake();
        MidiMessage message;
        while (queue.Pop(message)) notes_.Receive(message.bytes.data(), message.size);
    }

    MidiNoteInput notes_;
    MidiInputPort port_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

void MidiHookupDeleter::operator()(MidiHookup* hookup) const {
    delete hookup;
}

MidiHandle StartMidi(const Options& options, Synth& synth) {
    MidiHandle hookup(new MidiHookup(synth, options.midi_base));
    const MidiSystem system =
        options.audio == AudioBackend::Jack ? MidiSystem::Jack : MidiSystem::AlsaThenJack;
    if (const std::optional<std::string> off = hookup->port().Open(system)) {
        if (options.midi_connect) {
            std::fprintf(stderr, "Gridlume Synth: MIDI input is off: %s\n", off->c_str());
        }
        return nullptr;
    }
    if (options.midi_connect &&
        hookup->port().ConnectSources(*options.midi_connect).empty()) {
        std::fprintf(stderr,
                     "Gridlume Synth: no %s MIDI source matches \"%s\"; the MIDI input waits "
                     "for a connection\n",
                     hookup->port().system_name().c_str(), options.midi_connect->c_str());
    }
    hookup->Watch();
    return hookup;
}

}  // namespace gridlume
