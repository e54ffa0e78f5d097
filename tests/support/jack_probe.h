// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace gridlume::testing {

// The test's own JACK client: one audio input it records into memory, with the server's frame
// time of every sample, and one MIDI output that sends what the test queues at the start of the
// next period. Reach a private server with PrivateJack::UseInThisProcess first.
class JackProbe {
  public:
    // Room for `seconds` of recording at the server's rate.
    explicit JackProbe(double seconds = 4.0);
    ~JackProbe();
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    bool ok() const { return client_ != nullptr; }
    int rate() const { return rate_; }
    std::string audio_in() const;  // e.g. "gridlume-probe:in"
    std::string midi_out() const;

    // Connects two ports by their full names.
    bool Connect(const std::string& from, const std::string& to);
    // Full names of the ports `port` is connected to.
    std::vector<std::string> ConnectionsOf(const std::string& port) const;
    // Whether a port of that full name exists.
    bool HasPort(const std::string& port) const;
    // The names of the clients that have a port on the server, each once.
    std::vector<std::string> ClientsOnTheServer() const;
    // Full names of client `client`'s ports of one kind: MIDI or audio, inputs or outputs.
    std::vector<std::string> PortsOf(const std::string& client, bool midi, bool input) const;

    // Drops what was recorded and records from the next period on.
    void StartRecording();
    // Stops and returns the samples as signed 16-bit, for the audio analysis helpers.
    std::vector<std::int16_t> StopRecording();
    // The server frame time of the first recorded sample.
    std::uint32_t recording_start() const { return record_start_.load(std::memory_order_acquire); }

    // Queues a three-byte MIDI message; returns the frame time it is sent at once it has gone
    // out, after waiting up to a second (0 when it did not go out).
    std::uint32_t SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

  private:
    static int Process(std::uint32_t frames, void* self);

    _jack_client* client_ = nullptr;
    _jack_port* in_ = nullptr;
    _jack_port* midi_ = nullptr;
    int rate_ = 0;
    std::vector<float> recorded_;  // sized once; the process thread writes below `written_`
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> recording_{false};
    std::atomic<bool> restart_{false};
    std::atomic<std::uint32_t> record_start_{0};
    // One pending message at a time: the test waits for each to go out.
    std::array<std::uint8_t, 3> pending_{};
    std::atomic<bool> has_pending_{false};
    std::atomic<std::uint32_t> sent_at_{0};
};

}  // namespace gridlume::testing
