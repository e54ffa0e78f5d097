// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/pulse_audio/pulse_sound_device.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/pulse_audio/realtime_thread.h"
#include "sound/output_rest.h"

namespace gridlume {

namespace {

// The rate played at when the server names none of its own: the buffers map onto it exactly.
constexpr int kFallbackRate = 4 * kTableRate;  // 44100
constexpr int kLeastRate = 8000;
constexpr int kMostRate = 192000;
constexpr std::size_t kFrameBytes = sizeof(std::int16_t);
constexpr int kRealtimePriority = 10;  // within rtkit's usual ceiling of 20
// A server that has not answered by then is as good as gone; this bounds every wait in opening.
constexpr pa_usec_t kOpenTimeoutUs = 900'000;
// A --verbose report waits no longer than this for the server's latency.
constexpr pa_usec_t kQueryTimeoutUs = 200'000;
// How often the server buffer is reconsidered: often enough to grow within a few late wake-ups.
constexpr std::chrono::milliseconds kTendEvery{50};
// libpulse queues each write for its socket in a fresh item unless one is left on its free lists
// from an earlier, deeper queue; a server that wakes late lets the queue grow past any depth
// reached before, and the audio thread then allocated. A queue of this many writes, made once
// before playing, leaves that many items on the lists: more than a grown buffer holds periods.
constexpr int kQueuedWritesBeforePlaying = 128;
// An underflow and a new longest wait between callbacks this close together are taken for one.
constexpr std::chrono::seconds kSameWait{1};
// How far the size the buffer shrinks back to may rise above what the server first gave, in
// doublings, once the stream runs dry there on a quiet machine: enough for the rare late wake-up
// of a server thread of normal priority. A key from a rest plays into a queue run dry, behind a
// sink kept at one request, so it sounds as soon whatever the size; a key while playing waits
// behind the whole queue, 17 ms at four times the least.
constexpr int kFloorDoublings = 2;
// Notes kept for a --verbose reader that never comes are bounded.
constexpr std::size_t kMostNotes = 64;
// The period when none is chosen. PipeWire runs its graph at the least quantum any node asks
// for, and a node whose thread (or the graph's) wakes later than one quantum loses that quantum
// to silence, with no underflow told to the client: nothing the client buffers helps. Ten
// minutes of a held note on a virtual machine that stalled now and then had 8 such silences of
// 2 ms or more at 64 frames, 1 at 128 and none at 256, for a key to sound of 4.4, 6.1 and 8.8 ms:
// 128 keeps a key within 6.5 ms. A stock PulseAudio mixes on its own timer, with the client's
// buffer in between, and keeps 64.
constexpr int kPulseAudioPeriodFrames = 64;
constexpr int kPipeWirePeriodFrames = 128;

// One connection: its own threaded main loop, context and playback stream. Every wait here is
// bounded by kOpenTimeoutUs, and nothing waits on the server while closing, so a frozen server
// costs at most that.
class PulseStream final : public OutputStream {
  public:
    static Result<std::unique_ptr<OutputStream>> Open(const std::shared_ptr<RenderSource>& source,
                                                      PulseBuffering buffering) {
        std::unique_ptr<PulseStream> stream(new PulseStream(source, buffering));
        if (Status connected = stream->Connect(); !connected.ok()) return Failure(connected.why());
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

    // Connects the context alone, to see whether a server answers.
    static bool Answers(pa_usec_t timeout_us) {
        PulseStream probe(nullptr, PulseBuffering{});
        return probe.ConnectContext(timeout_us).ok();
    }

    ~PulseStream() override {
        StopTending();
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_lock(loop_);
        // First, so that a connection left behind never takes the next one's wake-up.
        if (wake_event_ != nullptr) pa_threaded_mainloop_get_api(loop_)->io_free(wake_event_);
        if (stream_ != nullptr) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    Status Start() override {
        pa_threaded_mainloop_lock(loop_);
        // The engine is given before the first start, so its wake-up is known by now.
        if (RestWake* wake = source_->rest_wake(); wake != nullptr && wake->fd() >= 0) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            wake_event_ =
                api->io_new(api, wake->fd(), PA_IO_EVENT_INPUT, &PulseStream::OnWake, this);
        }
        pa_operation* uncork = pa_stream_cork(stream_, 0, nullptr, nullptr);
        if (uncork != nullptr) pa_operation_unref(uncork);
        pa_threaded_mainloop_unlock(loop_);
        if (uncork == nullptr) return Failure(ContextError("could not start playing"));
        if (buffering_.adaptive) tender_ = std::thread([this] { Tend(); });
        return Success();
    }

    std::vector<std::string> TakeNotes() override {
        std::lock_guard<std::mutex> hold(notes_mutex_);
        return std::exchange(notes_, {});
    }

    // relaxed: a lone flag; the connection it describes is only ever closed after this.
    bool Lost() const override { return lost_.load(std::memory_order_relaxed); }
    int rate() const override { return rate_; }
    int period_frames() const override { return period_; }

    std::string Describe() override {
        pa_threaded_mainloop_lock(loop_);
        // Asked for here rather than kept up to date by the stream: automatic timing updates
        // allocate on the audio thread every few callbacks.
        pa_operation* update = pa_stream_update_timing_info(stream_, &PulseStream::OnDone, this);
        if (update != nullptr) {
            WaitFor(
                [update]() -> std::optional<bool> {
                    if (pa_operation_get_state(update) == PA_OPERATION_RUNNING) return std::nullopt;
                    return true;
                },
                kQueryTimeoutUs);
            pa_operation_unref(update);
        }
        pa_usec_t latency = 0;
        int negative = 0;
        const bool known = pa_stream_get_latency(stream_, &latency, &negative) == 0;
        const char* server = pa_context_get_server(context_);
        const std::string where = server ? server : "the default server";
        pa_threaded_mainloop_unlock(loop_);
        char latency_text[32] = "unknown";
        if (known) {
            std::snprintf(latency_text, sizeof latency_text, "%.2f ms",
                          (negative ? -1.0 : 1.0) * static_cast<double>(latency) / 1000.0);
        }
        char line[400];
        std::snprintf(line, sizeof line,
                      "sound output: PulseAudio (libpulse) at %s, %d Hz, period %d frames "
                      "(%.2f ms), server buffer %d frames (%.2f ms), prebuffer %d frames, "
                      "server latency %s, real-time scheduling %s",
                      where.c_str(), rate_, period_, Ms(period_),
                      buffer_frames_.load(std::memory_order_relaxed),
                      Ms(buffer_frames_.load(std::memory_order_relaxed)), prebuffer_frames_,
                      latency_text, realtime_.how.c_str());
        std::string described = line;
        if (buffering_.adaptive) {
            std::snprintf(
                line, sizeof line,
                "; the server buffer follows underflows between %d and %d frames, "
                "%llu underflows so far",
                least_buffer_frames_, buffering_.most_buffer_frames,
                static_cast<unsigned long long>(underflows_.load(std::memory_order_relaxed)));
            described += line;
        }
        if (wake_event_ != nullptr) {
            std::snprintf(line, sizeof line, "; rested %llu times while the engine stood still",
                          static_cast<unsigned long long>(rest_->rests()));
            described += line;
        }
        return described;
    }

  private:
    PulseStream(std::shared_ptr<RenderSource> source, PulseBuffering buffering)
        : source_(std::move(source)),
          buffering_(buffering),
          rest_(std::in_place, source_.get(), SilentBytes(kFallbackRate)) {}

    static std::int64_t SilentBytes(int rate) {
        return static_cast<std::int64_t>(rate) * kSilenceBeforeRestMs / 1000 * kFrameBytes;
    }

    double Ms(int frames) const { return 1000.0 * frames / rate_; }

    std::string ContextError(const char* what) const {
        const int code = context_ ? pa_context_errno(context_) : PA_ERR_UNKNOWN;
        return std::string(what) + ": " + pa_strerror(code);
    }

    // Main loop thread, with its lock held: states wake the opener and mark a loss.
    static void OnContextState(pa_context* context, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            me->lost_.store(true, std::memory_order_relaxed);
        }
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    static void OnStreamState(pa_stream* stream, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            me->lost_.store(true, std::memory_order_relaxed);
        }
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    // Main loop thread: only counted here; the buffer is changed on the tending thread, so that
    // the audio thread never builds a request to the server. A stream left to run dry while the
    // engine rested did not run dry for want of buffer.
    static void OnUnderflow(pa_stream* stream, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        if (!me->rest_->CountsAsUnderflow(pa_stream_get_underflow_index(stream))) return;
        // relaxed: a count the tending thread compares with the last one it saw.
        me->underflows_.fetch_add(1, std::memory_order_relaxed);
    }

    // The tending thread: grows the server buffer after underflows and shrinks it after quiet
    // whiles, until the stream closes. An underflow that comes with a long wait between two
    // callbacks tells how late the server was: the buffer then grows to hold that twice. The wait
    // is the longest of the last second, not of all time: with every core busy the server's
    // thread is late again and again, and a wait shorter than the longest so far, but longer than
    // the buffer, must grow it all the same.
    void Tend() {
        pthread_setname_np(pthread_self(), "gridlume-buffer");
        using Clock = std::chrono::steady_clock;
        const auto since = [start = Clock::now()] { return Clock::now() - start; };
        AdaptiveServerBuffer policy(
            ServerBufferBounds{
                .least_frames = least_buffer_frames_,
                .most_frames = std::max(least_buffer_frames_, buffering_.most_buffer_frames),
                .busy_wait_frames = rate_ / 50,
                .most_floor_frames = least_buffer_frames_ << kFloorDoublings},
            since());
        std::uint64_t seen = 0;
        source_->TakeRecentLongestGapNs();  // the start's own gaps are no wait of the server's
        std::uint64_t wait_ns = 0;          // the longest wait told within kSameWait
        std::optional<Clock::duration> wait_at;
        std::optional<Clock::duration> last_underflow;
        int late_frames = 0;
        std::unique_lock<std::mutex> hold(tend_mutex_);
        while (!tend_cv_.wait_for(hold, kTendEvery, [this] { return stop_tending_; })) {
            const Clock::duration now = since();
            const std::uint64_t underflows = underflows_.load(std::memory_order_relaxed);
            const bool ran_dry = underflows != seen;
            seen = underflows;
            if (ran_dry) last_underflow = now;
            if (wait_at && now - *wait_at >= kSameWait) {
                wait_ns = 0;
                wait_at.reset();
            }
            const std::uint64_t gap_ns = source_->TakeRecentLongestGapNs();
            const bool longer_gap = gap_ns > wait_ns;
            if (longer_gap) {
                wait_ns = gap_ns;
                wait_at = now;
                late_frames = static_cast<int>(std::min<std::uint64_t>(
                    gap_ns / 1000 * static_cast<std::uint64_t>(rate_) / 1'000'000,
                    static_cast<std::uint64_t>(buffering_.most_buffer_frames)));
            }
            // The underflow and the callback that ends the wait may be told a tick or so apart; a
            // wait told after the underflow grows the buffer again only if it outlasts half of it.
            const bool together = last_underflow && wait_at && (now - *last_underflow < kSameWait);
            const bool late =
                together && (ran_dry || (longer_gap && 2 * late_frames > policy.frames()));
            const bool grows = ran_dry || late;
            const int floor = policy.floor_frames();
            const std::optional<int> frames =
                grows ? policy.Underflowed(now, late ? late_frames : 0) : policy.Quiet(now);
            if (frames) Resize(*frames, grows, late ? late_frames : 0);
            if (policy.floor_frames() != floor) NoteFloor(policy.floor_frames(), floor);
        }
    }

    // The tending thread. Asks the server for a buffer of `frames`, without waiting for its answer
    // (a frozen server must not hold the lock), and notes it.
    void Resize(int frames, bool grown, int late_frames) {
        const pa_buffer_attr attributes = Attributes(frames);
        pa_threaded_mainloop_lock(loop_);
        pa_operation* change = pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr);
        if (change != nullptr) pa_operation_unref(change);
        pa_threaded_mainloop_unlock(loop_);
        if (change == nullptr) return;
        buffer_frames_.store(frames, std::memory_order_relaxed);
        char why[80] = "after a quiet while";
        if (grown && late_frames > 0) {
            std::snprintf(why, sizeof why, "after the stream ran dry, left unasked for %.2f ms",
                          Ms(late_frames));
        } else if (grown) {
            std::snprintf(why, sizeof why, "after the stream ran dry");
        }
        char note[200];
        std::snprintf(note, sizeof note,
                      "the sound output's server buffer %s to %d frames (%.2f ms) %s",
                      grown ? "grew" : "shrank", frames, Ms(frames), why);
        std::lock_guard<std::mutex> notes(notes_mutex_);
        if (notes_.size() < kMostNotes) notes_.push_back(note);
    }

    // The tending thread.
    void NoteFloor(int frames, int ran_dry_at) {
        char note[200];
        std::snprintf(note, sizeof note,
                      "the sound output's server buffer shrinks to no less than %d frames "
                      "(%.2f ms) from now on, the stream having run dry at %d on a quiet machine",
                      frames, Ms(frames), ran_dry_at);
        std::lock_guard<std::mutex> notes(notes_mutex_);
        if (notes_.size() < kMostNotes) notes_.push_back(note);
    }

    void StopTending() {
        if (!tender_.joinable()) return;
        {
            std::lock_guard<std::mutex> hold(tend_mutex_);
            stop_tending_ = true;
        }
        tend_cv_.notify_all();
        tender_.join();
    }

    // A server buffer of `frames`, asked for a period at a time, playing as soon as one is
    // queued: a late request then costs one period of silence at most instead of a wait for a
    // whole buffer.
    pa_buffer_attr Attributes(int frames) const {
        const std::uint32_t period_bytes = static_cast<std::uint32_t>(asked_period_ * kFrameBytes);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(frames * kFrameBytes);
        attributes.minreq = period_bytes;
        attributes.prebuf = period_bytes;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        return attributes;
    }

    static void OnDone(pa_stream*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }

    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        me->timed_out_ = true;
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    // Main loop thread, with its lock held, once, before the stream plays: the one slow call
    // on that thread (rtkit answers over D-Bus).
    static void OnceRealtime(pa_mainloop_api* api, pa_defer_event* event, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        api->defer_free(event);
        me->realtime_ = MakeThisThreadRealtime(kRealtimePriority);
        me->realtime_asked_ = true;
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    // Audio thread: the main loop's, with its lock held by the loop, never by anyone for long.
    // Renders straight into the server's shared memory; no allocation, no lock of ours. While
    // the engine rests the request goes unanswered: the server plays out the silence it holds
    // and stops asking, and the thread sleeps until the engine's wake-up.
    static void OnWrite(pa_stream* stream, std::size_t wanted, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        if (me->rest_->Answer()) me->Write(stream, wanted);
    }

    // Audio thread: something was posted to the resting engine. Whatever the server will take
    // is rendered now, the new message's sound first; the server, run dry, plays it at once.
    // One read of the wake-up's eventfd, once a rest.
    static void OnWake(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        if (!me->rest_->Woken()) return;
        const std::size_t writable = pa_stream_writable_size(me->stream_);
        if (writable != static_cast<std::size_t>(-1)) me->Write(me->stream_, writable);
    }

    void Write(pa_stream* stream, std::size_t wanted) {
        while (wanted >= kFrameBytes) {
            void* data = nullptr;
            std::size_t size = wanted;
            if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
            size = std::min(size, wanted) / kFrameBytes * kFrameBytes;
            if (size == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            source_->Render(static_cast<std::int16_t*>(data), static_cast<int>(size / kFrameBytes),
                            rate_);
            if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            rest_->Wrote(size);
            wanted -= size;
        }
    }

    // Waits, with the lock held, until `ready` says yes or no, or the deadline passes.
    template <typename Ready>
    bool WaitFor(Ready ready, pa_usec_t deadline_us) {
        timed_out_ = false;
        pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + deadline_us,
                                                     &PulseStream::OnTimeout, this);
        std::optional<bool> answer;
        while (!(answer = ready()) && !timed_out_) pa_threaded_mainloop_wait(loop_);
        if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
        return answer.value_or(false);
    }

    Status ConnectContext(pa_usec_t timeout_us) {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return Failure("the PulseAudio main loop could not be made");
        pa_threaded_mainloop_set_name(loop_, "gridlume-audio");
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Gridlume Synth");
        Status connected = Failure("no PulseAudio context could be made");
        if (context_ != nullptr) {
            pa_context_set_state_callback(context_, &PulseStream::OnContextState, this);
            // No autospawn: "a server answers" means one is already running for this session.
            if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
                pa_threaded_mainloop_start(loop_) < 0) {
                connected = Failure(ContextError("no sound server answered"));
            } else {
                const bool ready = WaitFor(
                    [this]() -> std::optional<bool> {
                        const pa_context_state_t state = pa_context_get_state(context_);
                        if (state == PA_CONTEXT_READY) return true;
                        if (!PA_CONTEXT_IS_GOOD(state)) return false;
                        return std::nullopt;
                    },
                    timeout_us);
                connected = ready ? Success() : Failure(ContextError("no sound server answered"));
            }
        }
        pa_threaded_mainloop_unlock(loop_);
        return connected;
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        auto* me = static_cast<PulseStream*>(self);
        if (info != nullptr) {
            me->server_rate_ = static_cast<int>(info->sample_spec.rate);
            // PipeWire's service names itself "PulseAudio (on PipeWire 0.3.65)".
            me->on_pipewire_ =
                info->server_name != nullptr && std::strstr(info->server_name, "PipeWire");
        }
        pa_threaded_mainloop_signal(me->loop_, 0);
    }

    static void OnContextDone(pa_context*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseStream*>(self)->loop_, 0);
    }

    // With the main loop's lock held: waits a while for `operation` and lets it go.
    void Await(pa_operation* operation) {
        if (operation == nullptr) return;
        WaitFor(
            [operation]() -> std::optional<bool> {
                if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return std::nullopt;
                return true;
            },
            kQueryTimeoutUs);
        pa_operation_unref(operation);
    }

    // With the main loop's lock held, before the stream is made. The stream plays at the server's
    // own rate, the one its graph or sinks run at, so that no resampler of the server's stands
    // between the callback and the sink, adding its delay and its buffer (PipeWire runs at
    // 48 kHz); a server that names no usable rate is played to at 44100 Hz. The period, unless
    // chosen, is the one for the server's kind.
    void FollowTheServer() {
        Await(pa_context_get_server_info(context_, &PulseStream::OnServerInfo, this));
        rate_ =
            server_rate_ >= kLeastRate && server_rate_ <= kMostRate ? server_rate_ : kFallbackRate;
        asked_period_ = buffering_.period_frames.value_or(on_pipewire_ ? kPipeWirePeriodFrames
                                                                       : kPulseAudioPeriodFrames);
    }

    // With the main loop's lock held, before the stream is made. PipeWire's PulseAudio service
    // holds every client to a request and a graph quantum of at least its own least (256 frames
    // at 48 kHz, 5.3 ms, on a stock install), and keeps a quantum and two requests queued, three
    // times its least where a 64-frame period asks for less. It takes a client's own word for those
    // least sizes from the client's properties, which a PulseAudio server keeps without a use: the
    // period as the least request, and half of it as the least quantum, under the one request the
    // stream's latency is kept at; the quantum and two requests are then three periods, as on a
    // stock PulseAudio.
    void AskForItsPeriod() {
        pa_proplist* properties = pa_proplist_new();
        if (properties == nullptr) return;
        const auto seconds = [this](int frames) {
            return std::to_string(frames) + "/" + std::to_string(rate_);
        };
        pa_proplist_sets(properties, "pulse.min.req", seconds(asked_period_).c_str());
        pa_proplist_sets(properties, "pulse.min.quantum",
                         seconds(std::max(1, asked_period_ / 2)).c_str());
        Await(pa_context_proplist_update(context_, PA_UPDATE_REPLACE, properties,
                                         &PulseStream::OnContextDone, this));
        pa_proplist_free(properties);
    }

    Status Connect() {
        if (Status connected = ConnectContext(kOpenTimeoutUs); !connected.ok()) return connected;
        pa_threaded_mainloop_lock(loop_);
        FollowTheServer();
        rest_.emplace(source_.get(), SilentBytes(rate_));
        AskForItsPeriod();
        Status streaming = ConnectStream();
        if (streaming.ok()) {
            QueueWritesBeforePlaying();
            // The main loop's own thread carries the sound, so that is the one made real-time.
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            api->defer_new(api, &PulseStream::OnceRealtime, this);
            while (!realtime_asked_) pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
        return streaming;
    }

    // With the main loop's lock held, before playing: one frame of silence per write, all queued
    // at once (the loop cannot send while the lock is held), then sent and their items freed onto
    // libpulse's free lists. What the server is given stays below its first buffer.
    void QueueWritesBeforePlaying() {
        const std::int16_t silence = 0;
        const int writes = std::min(kQueuedWritesBeforePlaying, least_buffer_frames_ / 2);
        for (int i = 0; i < writes; ++i) {
            if (pa_stream_write(stream_, &silence, kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            rest_->Wrote(kFrameBytes);
        }
    }

    // With the main loop's lock held.
    Status ConnectStream() {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate_), 1};
        stream_ = pa_stream_new(context_, "Gridlume Synth", &spec, nullptr);
        if (stream_ == nullptr) return Failure(ContextError("the sound stream could not be made"));
        const pa_buffer_attr attributes = Attributes(asked_period_ * buffering_.buffer_periods);
        pa_stream_set_state_callback(stream_, &PulseStream::OnStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseStream::OnWrite, this);
        pa_stream_set_underflow_callback(stream_, &PulseStream::OnUnderflow, this);
        // EARLY_REQUESTS: the sink's latency (on PipeWire, the node's and so the graph's quantum)
        // is kept at one request, and tlength is all queue, at least two requests past that. With
        // ADJUST_LATENCY the sink's latency was half of tlength: each growth then had the sink take
        // a larger block at once from a queue sized for the smaller one (on a stock PulseAudio a
        // dropout followed growths), and on PipeWire the quantum grew with the buffer up to 2048
        // frames, of which a late write lost a whole one (42 ms) at a time.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) <
            0) {
            return Failure(ContextError("the sound stream could not be connected"));
        }
        const bool ready = WaitFor(
            [this]() -> std::optional<bool> {
                const pa_stream_state_t state = pa_stream_get_state(stream_);
                if (state == PA_STREAM_READY) return true;
                if (!PA_STREAM_IS_GOOD(state)) return false;
                return std::nullopt;
            },
            kOpenTimeoutUs);
        if (!ready) return Failure(ContextError("the sound stream could not be connected"));
        const pa_buffer_attr* obtained = pa_stream_get_buffer_attr(stream_);
        period_ = static_cast<int>(obtained->minreq / kFrameBytes);
        least_buffer_frames_ = static_cast<int>(obtained->tlength / kFrameBytes);
        buffer_frames_.store(least_buffer_frames_, std::memory_order_relaxed);
        prebuffer_frames_ = static_cast<int>(obtained->prebuf / kFrameBytes);
        return Success();
    }

    std::shared_ptr<RenderSource> source_;
    PulseBuffering buffering_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> lost_{false};
    bool timed_out_ = false;       // main loop's lock
    bool realtime_asked_ = false;  // main loop's lock
    RealtimeOutcome realtime_;     // main loop's lock
    int period_ = 0;
    int server_rate_ = 0;                         // main loop's lock, while opening
    bool on_pipewire_ = false;                    // main loop's lock, while opening
    int asked_period_ = kPulseAudioPeriodFrames;  // set before the stream is made
    int rate_ = kFallbackRate;                    // set before the stream is made
    int least_buffer_frames_ = 0;                 // what the server gave at first
    std::atomic<int> buffer_frames_{0};           // relaxed: a figure for --verbose
    int prebuffer_frames_ = 0;
    std::atomic<std::uint64_t> underflows_{0};
    std::thread tender_;
    std::mutex tend_mutex_;
    std::condition_variable tend_cv_;
    bool stop_tending_ = false;  // tend_mutex_
    std::mutex notes_mutex_;
    std::vector<std::string> notes_;  // notes_mutex_
    // Main loop's lock; made again once the rate is known, before the stream is.
    std::optional<OutputRest> rest_;
    pa_io_event* wake_event_ = nullptr;  // main loop's lock
};

}  // namespace

PulseSoundDevice::PulseSoundDevice(PulseBuffering buffering)
    : ReconnectingSoundDevice([buffering](const std::shared_ptr<RenderSource>& source) {
          return PulseStream::Open(source, buffering);
      }) {}

bool PulseServerAnswers() {
    return PulseStream::Answers(500'000);
}

}  // namespace gridlume
