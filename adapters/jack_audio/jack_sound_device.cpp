// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/jack_audio/jack_sound_device.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/jack_clients/jack_clients.h"
#include "sound/period_rest.h"

namespace gridlume {

namespace {

constexpr const char* kClientName = "Gridlume Synth";
constexpr const char* kPortName = "out";
constexpr const char* kMidiPortName = "Gridlume Synth";
constexpr float kInt16Scale = 1.0f / 32768.0f;

// libjack prints to stderr by default, and it keeps printing long after opening (a lost server,
// a failed connection); every failure that matters comes back through a status instead.
void Quiet(const char*) {}

// libjack waits without a bound for a server that has stopped answering, in opening as in
// closing; an open that takes longer than this is given up on.
constexpr auto kOpenLimit = std::chrono::seconds(1);

std::string OpenFailure(jack_status_t status) {
    if ((status & JackServerFailed) != 0) return "no JACK server is running";
    if ((status & JackVersionError) != 0) return "the JACK server speaks another protocol version";
    if ((status & JackNameNotUnique) != 0) return "the JACK client name is taken";
    return "the JACK server refused the client";
}

// Opens the client on a thread of its own and waits for it at most kOpenLimit. A client that
// opens after that is closed again by that thread, which also tells JackClients. Empty when
// the server did not answer in time; otherwise the client, or null with the cause in `status`.
std::optional<jack_client_t*> OpenWithin(JackClients::Generation generation,
                                         jack_status_t& status) {
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
        bool abandoned = false;
        jack_client_t* client = nullptr;
        jack_status_t status{};
    };
    auto attempt = std::make_shared<Attempt>();
    std::thread([attempt, generation] {
        jack_status_t status{};
        // JackNoStartServer: a missing server is the user's to start, never ours to spawn.
        jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
        std::unique_lock<std::mutex> lock(attempt->mutex);
        if (attempt->abandoned) {
            lock.unlock();
            if (client != nullptr) jack_client_close(client);
            JackClients::Closed(generation, false);
            return;
        }
        attempt->client = client;
        attempt->status = status;
        attempt->done = true;
        attempt->done_signal.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    if (!attempt->done_signal.wait_for(lock, kOpenLimit, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return std::nullopt;
    }
    status = attempt->status;
    return attempt->client;
}

// One client of one JACK server, from opening until the server goes away or the device lets it
// go. Tables written on the UI thread wait in a ring, stamped with the server's frame time, for
// the process thread to hand them to the mixer.
class JackStream final : public OutputStream, private ChunkedOutput {
  public:
    static Result<std::unique_ptr<OutputStream>> Open(const std::shared_ptr<RenderSource>& source,
                                                      bool connect_playback,
                                                      const JackStudioTime& studio,
                                                      std::shared_ptr<JackMidiInput> midi) {
        jack_set_error_function(Quiet);
        jack_set_info_function(Quiet);
        const std::optional<JackClients::Generation> generation = JackClients::BeginOpen();
        if (!generation) {
            return Failure("a client of the JACK server that went away is still closing");
        }
        std::unique_ptr<JackStream> stream(
            new JackStream(source, connect_playback, *generation, std::move(midi)));
        stream->studio_ = studio;
        jack_status_t status{};
        const std::optional<jack_client_t*> opened = OpenWithin(*generation, status);
        if (!opened) {
            stream->counted_ = false;  // the opening thread tells JackClients when it ends
            return Failure("the JACK server did not answer");
        }
        stream->client_ = *opened;
        if (stream->client_ == nullptr) return Failure(OpenFailure(status));
        JackClients::Opened(*generation);
        stream->opened_ = true;
        jack_client_t* client = stream->client_;
        stream->port_ =
            jack_port_register(client, kPortName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (stream->port_ == nullptr) {
            return Failure("the JACK output port could not be registered");
        }
        stream->RegisterMidiPort();
        if (studio.host != nullptr && studio.send_clock) {
            stream->clock_port_ = jack_port_register(client, kClockPortName, JACK_DEFAULT_MIDI_TYPE,
                                                     JackPortIsOutput, 0);
            if (stream->clock_port_ == nullptr) {
                return Failure("the JACK MIDI clock port could not be registered");
            }
        }
        stream->rate_.store(static_cast<int>(jack_get_sample_rate(client)),
                            std::memory_order_relaxed);
        stream->period_.store(static_cast<int>(jack_get_buffer_size(client)),
                              std::memory_order_relaxed);
        jack_set_process_callback(client, &JackStream::Process, stream.get());
        jack_set_sample_rate_callback(client, &JackStream::RateChanged, stream.get());
        jack_set_buffer_size_callback(client, &JackStream::PeriodChanged, stream.get());
        jack_on_info_shutdown(client, &JackStream::ServerGone, stream.get());
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

    // A client whose server has gone is closed without deactivating, which would wait for it.
    ~JackStream() override {
        MidiPortGone();
        if (client_ != nullptr) {
            if (active_ && !Lost()) jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (counted_) JackClients::Closed(generation_, opened_);
    }

    Status Start() override {
        if (jack_activate(client_) != 0) return Failure("the JACK server would not run the client");
        active_ = true;
        if (connect_playback_) ConnectPlayback();
        StartMidiPort();
        return Success();
    }

    // acquire: pairs with the release in ServerGone.
    bool Lost() const override { return lost_.load(std::memory_order_acquire); }
    int rate() const override { return rate_.load(std::memory_order_relaxed); }
    int period_frames() const override { return period_.load(std::memory_order_relaxed); }

    std::string Describe() override {
        const int rate = this->rate();
        const int period = period_frames();
        jack_latency_range_t latency{};
        jack_port_get_latency_range(port_, JackPlaybackLatency, &latency);
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        char figures[400];
        std::snprintf(figures, sizeof figures,
                      "sound output: JACK client \"%s\" on the server \"%s\", %d Hz, period %d "
                      "frames (%.2f ms), playback latency %u frames (%.2f ms), ",
                      jack_get_client_name(client_), server != nullptr ? server : "default", rate,
                      period, 1000.0 * period / rate, latency.max, 1000.0 * latency.max / rate);
        std::string described = figures + Connections() + ", " + Scheduling();
        if (source_->rest_wake() != nullptr) {
            std::snprintf(figures, sizeof figures,
                          "; rested %llu times while the engine stood still",
                          static_cast<unsigned long long>(rest_.rests()));
            described += figures;
        }
        return described;
    }

    bool TakesTables() const override { return true; }

    void WriteWave(int buffer, const WaveTable& table) override {
        // A client whose server has gone has no frame time to read, and nothing plays the table.
        if (Lost()) return;
        // relaxed: only this thread writes the head.
        const std::size_t head = pending_head_.load(std::memory_order_relaxed);
        // acquire: the process thread has finished copying the slot it released. A full ring
        // means the process callback is not running (not yet active, or the server is gone): the
        // newest table waits for the next pass.
        if (head - pending_tail_.load(std::memory_order_acquire) == kPendingTables) return;
        StampedTable& slot = pending_[head % kPendingTables];
        slot.stamp = jack_frame_time(client_);
        slot.buffer = buffer;
        slot.table = table;
        // release: the slot's bytes are visible before the count that publishes them.
        pending_head_.store(head + 1, std::memory_order_release);
    }

  private:
    // A table as the UI thread wrote it, with the server's frame time of the write.
    struct StampedTable {
        std::uint32_t stamp = 0;
        int buffer = 0;
        WaveTable table{};
    };
    // More than two periods of 16384 frames at 44100 Hz of writes, at two tables a pass and some
    // 1900 passes a second.
    static constexpr std::size_t kPendingTables = 4096;

    JackStream(std::shared_ptr<RenderSource> source, bool connect_playback,
               JackClients::Generation generation, std::shared_ptr<JackMidiInput> midi)
        : source_(std::move(source)),
          connect_playback_(connect_playback),
          generation_(generation),
          midi_(std::move(midi)),
          rest_(source_.get()),
          pending_(kPendingTables) {}

    // JACK's process thread; lock-free, no allocation, no system call.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackStream*>(arg);
        self->out_ = static_cast<float*>(jack_port_get_buffer(self->port_, frames));
        self->ReadMidiEvents(frames);
        // While the engine rests the period is silence, and the engine is not asked for it; a
        // MIDI event of this period ends the rest, so that it sounds from this period's frames.
        if (self->rest_.Skip(self->midi_event_count_ > 0)) {
            std::fill_n(self->out_, frames, 0.0f);
            // An output MIDI port's buffer holds its events until cleared.
            if (self->clock_port_ != nullptr) {
                jack_midi_clear_buffer(jack_port_get_buffer(self->clock_port_, frames));
            }
            return 0;
        }
        self->late_ = frames > JackSoundDevice::kLivePeriodFrames;
        // The frames this period plays, one period back when it plays late.
        self->period_start_ = jack_last_frame_time(self->client_) - (self->late_ ? frames : 0);
        EngineHost* host = self->studio_.host;
        const std::int64_t engine_start = host != nullptr ? host->frame() : 0;
        if (host != nullptr && self->studio_.follow_transport)
            ReadJackTransport(self->client_, *host);
        // relaxed: the rate is a lone value; it only has to be one the server really runs at.
        self->source_->RenderInChunks(*self, static_cast<int>(frames),
                                      self->rate_.load(std::memory_order_relaxed));
        if (self->clock_port_ != nullptr) {
            WriteJackClock(self->clock_port_, frames, engine_start, *host);
        }
        return 0;
    }

    // Process thread, holding the source.
    void BeforeChunk(LoopMixer& mixer, int first_frame) override {
        if (late_) {
            ApplyWritten(mixer, period_start_ + static_cast<std::uint32_t>(first_frame));
        } else if (first_frame == 0) {
            ApplyWritten(mixer, std::nullopt);
        }
    }

    void TakeChunk(const std::int16_t* samples, int first_frame, int count) override {
        for (int i = 0; i < count; ++i) out_[first_frame + i] = samples[i] * kInt16Scale;
    }

    // Process thread, holding the source: every MIDI event of this period due by `first_frame`
    // goes to the engine, and the frames up to the next one are rendered before it.
    int BeforeEngineChunk(FrameSource& engine, int first_frame, int count) override {
        jack_midi_event_t event;
        while (next_midi_event_ < midi_event_count_) {
            if (jack_midi_event_get(&event, midi_buffer_, next_midi_event_) != 0) {
                ++next_midi_event_;
                continue;
            }
            const int frame = static_cast<int>(event.time);
            if (frame > first_frame) return std::min(count, frame - first_frame);
            engine.TakeMidi(event.buffer, event.size);
            ++next_midi_event_;
        }
        return count;
    }

    // The MIDI port: registered with the output port, connected at each start, read in the
    // process callback. Without it the output plays on and the port's state says why not.
    void RegisterMidiPort() {
        if (!midi_) return;
        midi_port_ =
            jack_port_register(client_, kMidiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }

    // UI or reopening thread, once the client runs.
    void StartMidiPort() {
        if (!midi_ || midi_port_ == nullptr) return;
        int connected = 0;
        if (midi_->connect) {
            const char** sources =
                jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
            for (int i = 0; sources != nullptr && sources[i] != nullptr; ++i) {
                if (std::string(sources[i]).find(*midi_->connect) == std::string::npos) continue;
                const int result = jack_connect(client_, sources[i], jack_port_name(midi_port_));
                if (result == 0 || result == EEXIST) ++connected;
            }
            if (sources != nullptr) jack_free(sources);
        }
        // relaxed: lone figures the UI thread polls.
        midi_->sources.store(connected, std::memory_order_relaxed);
        midi_->open_connection.store(midi_number_, std::memory_order_relaxed);
    }

    // Any thread: this connection's port no longer takes MIDI, unless a newer one's already does.
    void MidiPortGone() {
        if (!midi_) return;
        std::uint64_t mine = midi_number_;
        // relaxed: see StartMidiPort.
        midi_->open_connection.compare_exchange_strong(mine, 0, std::memory_order_relaxed);
    }

    // Process thread: the period's MIDI events, read from the start by BeforeEngineChunk.
    void ReadMidiEvents(jack_nframes_t frames) {
        next_midi_event_ = 0;
        midi_event_count_ = 0;
        if (midi_port_ == nullptr) return;
        midi_buffer_ = jack_port_get_buffer(midi_port_, frames);
        if (midi_buffer_ != nullptr) midi_event_count_ = jack_midi_get_event_count(midi_buffer_);
    }

    static std::uint64_t NextMidiNumber() {
        static std::atomic<std::uint64_t> last{0};
        // relaxed: only uniqueness matters.
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    // Process thread: hands the mixer every waiting table written at or before frame `until`
    // (every one when `until` is empty), oldest first.
    void ApplyWritten(LoopMixer& mixer, std::optional<std::uint32_t> until) {
        // relaxed: only this thread writes the tail.
        std::size_t tail = pending_tail_.load(std::memory_order_relaxed);
        // acquire: pairs with the release in WriteWave, so the slots up to the head are whole.
        const std::size_t head = pending_head_.load(std::memory_order_acquire);
        for (; tail != head; ++tail) {
            const StampedTable& written = pending_[tail % kPendingTables];
            // Frame times wrap around; the signed difference still orders two within a day.
            if (until && static_cast<std::int32_t>(written.stamp - *until) > 0) break;
            mixer.Publish(written.buffer, written.table);
        }
        // release: the slots are free to overwrite only after they have been copied out.
        pending_tail_.store(tail, std::memory_order_release);
    }

    static int RateChanged(jack_nframes_t rate, void* arg) {
        // relaxed: see Process.
        static_cast<JackStream*>(arg)->rate_.store(static_cast<int>(rate),
                                                   std::memory_order_relaxed);
        return 0;
    }

    static int PeriodChanged(jack_nframes_t frames, void* arg) {
        // relaxed: a figure for --verbose.
        static_cast<JackStream*>(arg)->period_.store(static_cast<int>(frames),
                                                     std::memory_order_relaxed);
        return 0;
    }

    // Called on a JACK thread when the server goes away or throws the client out.
    static void ServerGone(jack_status_t, const char*, void* arg) {
        auto* self = static_cast<JackStream*>(arg);
        JackClients::ServerLost(self->generation_);
        self->MidiPortGone();
        // release: what the process thread last did is visible to whoever sees the loss.
        self->lost_.store(true, std::memory_order_release);
    }

    void ConnectPlayback() {
        const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsPhysical | JackPortIsInput);
        if (ports == nullptr) return;
        // One mono port feeds both sides of a stereo pair.
        for (int i = 0; i < 2 && ports[i] != nullptr; ++i) {
            jack_connect(client_, jack_port_name(port_), ports[i]);
        }
        jack_free(ports);
    }

    std::string Connections() const {
        std::string line = std::string(jack_port_name(port_));
        const char** connected = jack_port_get_connections(port_);
        if (connected == nullptr) return line + " not connected";
        line += " connected to ";
        for (int i = 0; connected[i] != nullptr; ++i) {
            if (i > 0) line += " and ";
            line += connected[i];
        }
        jack_free(connected);
        return line;
    }

    std::string Scheduling() const {
        if (!active_) return "process thread not yet running";
        int policy = SCHED_OTHER;
        sched_param parameters{};
        if (pthread_getschedparam(jack_client_thread_id(client_), &policy, &parameters) != 0) {
            return "process thread scheduling unknown";
        }
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            return std::string("real-time scheduling ") +
                   (policy == SCHED_FIFO ? "SCHED_FIFO" : "SCHED_RR") + " priority " +
                   std::to_string(parameters.sched_priority);
        }
        return "real-time scheduling refused by the server, playing at normal priority";
    }

    std::shared_ptr<RenderSource> source_;
    bool connect_playback_;
    JackClients::Generation generation_;
    std::shared_ptr<JackMidiInput> midi_;
    // Whether this connection's periods leave the engine alone; the process thread's.
    PeriodRest rest_;
    jack_port_t* midi_port_ = nullptr;
    // Tells this connection's MIDI port from the one before and the one after.
    std::uint64_t midi_number_ = NextMidiNumber();
    bool counted_ = true;  // this stream tells JackClients when it closes
    bool opened_ = false;  // told to JackClients
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    JackStudioTime studio_;
    jack_port_t* clock_port_ = nullptr;
    bool active_ = false;
    // Tables on their way from the UI thread to the process thread: a single-producer,
    // single-consumer ring, sized once. Counts only grow; the slot is the count modulo its size.
    std::vector<StampedTable> pending_;
    std::atomic<std::size_t> pending_head_{0};  // written by the UI thread
    std::atomic<std::size_t> pending_tail_{0};  // written by the process thread
    std::atomic<int> rate_{0};
    std::atomic<int> period_{0};
    std::atomic<bool> lost_{false};
    // The process thread's, for the period it is playing.
    float* out_ = nullptr;
    void* midi_buffer_ = nullptr;
    std::uint32_t midi_event_count_ = 0;
    std::uint32_t next_midi_event_ = 0;
    bool late_ = false;
    std::uint32_t period_start_ = 0;
};

}  // namespace

JackSoundDevice::JackSoundDevice(bool connect_playback, std::chrono::milliseconds retry,
                                 JackStudioTime studio, std::shared_ptr<JackMidiInput> midi)
    : ReconnectingSoundDevice(
          [connect_playback, studio,
           midi = std::move(midi)](const std::shared_ptr<RenderSource>& source) {
              return JackStream::Open(source, connect_playback, studio, midi);
          },
          retry) {}

}  // namespace gridlume
