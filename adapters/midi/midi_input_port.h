// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/midi/midi_message_queue.h"
#include "adapters/midi/rtmidi_words.h"
#include "common/failure.h"
#include "keyboard/midi_notes.h"

class RtMidiIn;

namespace gridlume {

// Which MIDI systems the port may use.
enum class MidiSystem {
    // The ALSA sequencer, or JACK MIDI when there is no sequencer and a JACK server runs.
    AlsaThenJack,
    // JACK MIDI only, on the server the JACK sound output plays into.
    Jack,
};

// The MIDI input port "Gridlume Synth", through RtMidi. Messages arrive on RtMidi's thread and
// go straight to the receiver, when one is set (the engine on the audio thread), or wait in
// queue() for the UI thread. Nothing RtMidi, ALSA or JACK says reaches the terminal:
// what matters comes back from Open as one reason, and what RtMidi says once the port is open
// comes back from TakeFault.
// Every member is UI thread only unless it says otherwise.
class MidiInputPort {
  public:
    MidiInputPort();
    ~MidiInputPort();
    MidiInputPort(const MidiInputPort&) = delete;
    MidiInputPort& operator=(const MidiInputPort&) = delete;

    // Before Open: RtMidi's thread hands every message to `receiver` instead of the queue. It must
    // outlive the port's being open.
    void SetReceiver(MidiReceiver* receiver) { receiver_ = receiver; }
    // Opens the port for others to connect to, or says why MIDI is off, in one sentence without
    // a full stop.
    Status Open(MidiSystem system);
    // Connects the port to every source port whose name contains `pattern`; returns their names.
    std::vector<std::string> ConnectSources(const std::string& pattern);

    // True once the JACK server the port is on has gone away (as the program's JACK output, or
    // any other JACK client of it, was told). The port then never hands over a message again;
    // Close it, and Open again once a server runs.
    bool Lost() const;
    // Closes the port; Open may open it again. Nothing to do while closed.
    void Close();

    // What RtMidi reported on its own thread since the last call, in one line without a full stop;
    // empty when it said nothing.
    std::optional<std::string> TakeFault();

    // "ALSA sequencer" or "JACK"; empty while closed.
    std::string system_name() const;
    MidiMessageQueue& queue() { return queue_; }

  private:
    // RtMidi's thread; lock-free.
    static void OnMessage(double seconds, std::vector<unsigned char>* message, void* self);
    // Whatever thread RtMidi reports from; see error_.
    static void OnError(int type, const std::string& text, void* self);

    Status TryOpen(int api);

    // From the first Open until RtMidi's thread is gone; std::cerr is ours meanwhile.
    std::optional<RtMidiWords> words_;
    std::unique_ptr<RtMidiIn> in_;
    int api_ = 0;
    std::string jack_port_;  // full name of our port under JACK
    // The JACK server, as the program's JACK clients know it, that the port is on.
    std::optional<std::uint64_t> jack_generation_;
    MidiMessageQueue queue_;
    MidiReceiver* receiver_ = nullptr;
    std::thread::id ui_thread_;
    // Errors reported on the UI thread while opening; RtMidi's thread says its own to `words_`.
    std::string error_;
};

}  // namespace gridlume
