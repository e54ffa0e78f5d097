// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/jack_audio/jack_studio_time.h"

#include <jack/midiport.h>
#include <jack/transport.h>

namespace gridlume {

void ReadJackTransport(jack_client_t* client, EngineHost& host) {
    jack_position_t position{};
    const jack_transport_state_t state = jack_transport_query(client, &position);
    TransportReading reading;
    reading.transport_frame = position.frame;
    reading.rolling = state == JackTransportRolling;
    // The fields below are valid only when JACK flags them, and the tick check keeps the later
    // division from dividing by zero.
    reading.has_bbt = (position.valid & JackPositionBBT) != 0 && position.ticks_per_beat > 0;
    if (reading.has_bbt) {
        // JACK counts bars and beats from 1.
        reading.bbt.bar = position.bar - 1;
        // The position in the bar counts from 0 with a fraction, as ticks_per_beat is floating
        // point: beat 3 at tick 480 of 960 gives 2.5.
        reading.bbt.bar_beat = (position.beat - 1) + position.tick / position.ticks_per_beat;
        reading.bbt.beats_per_bar = position.beats_per_bar;
        reading.bbt.beat_unit = position.beat_type;
        reading.bbt.bpm = position.beats_per_minute;
        reading.bbt.speed = reading.rolling ? 1 : 0;
    }
    host.ReadTransport(reading);
}

void WriteJackClock(jack_port_t* port, jack_nframes_t frames, std::int64_t period_start,
                    EngineHost& host) {
    void* buffer = jack_port_get_buffer(port, frames);
    // JACK requires this every period before any write, even when no byte follows, or old events
    // could remain in the buffer.
    jack_midi_clear_buffer(buffer);
    host.TakeOutgoing(period_start, [&](int offset, std::uint8_t byte) {
        // Clamp before the unsigned cast: -3 becomes frame 0, where a bare cast would wrap past
        // the period and lose the byte.
        const auto at = static_cast<jack_nframes_t>(offset < 0 ? 0 : offset);
        if (at >= frames) return;
        // A full buffer drops the byte: the next pulse comes a pulse later.
        jack_midi_event_write(buffer, at, &byte, 1);
    });
}

}  // namespace gridlume
