// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/engine_host.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>

namespace gridlume {

namespace {

// The follower that places the steps, or none while they keep their own speed.
const BeatFollower* FollowerOf(SyncSource source, const TransportFollower& transport,
                               const MidiClockFollower& clock) {
    // With JACK transport the follower leads only while there is a timebase master; with the MIDI
    // clock it leads even before the first clock byte, so Led is true for as long as that source
    // is chosen.
    switch (source) {
        case SyncSource::JackTransport:
            return transport.has_master() ? &transport.beats() : nullptr;
        case SyncSource::MidiClock:
            return &clock.beats();
        case SyncSource::Own:
            break;
    }
    return nullptr;
}

}  // namespace

Status EngineHost::StartUp() {
    const Status status = engine_.StartUp();
    PublishView();
    return status;
}

void EngineHost::SetSync(SyncSource source, StepLength length, bool send_clock) {
    sync_ = source;
    step_length_ = length;
    send_clock_ = send_clock;
    transport_follower_ = TransportFollower(engine_.rate());
    clock_follower_ = MidiClockFollower(engine_.rate());
}

void EngineHost::Render(std::int16_t* out, int frames, int device_rate) {
    if (device_rate != engine_.rate()) {
        engine_.SetRate(device_rate);
        transport_follower_ = TransportFollower(device_rate);
        clock_follower_ = MidiClockFollower(device_rate);
    }
    // Everything the windows sent since the last callback takes effect at its first frame.
    EngineMessage message;
    while (queue_.Pop(message)) Apply(message);
    // And every MIDI message that arrived on the MIDI library's thread meanwhile, in order.
    StampedMidi midi;
    bool took_midi = false;
    while (midi_queue_.Pop(midi)) {
        TakeMidi(midi.bytes, midi.size);
        took_midi = true;
    }
    // relaxed: a figure for measurements; nothing hangs off it.
    if (took_midi) last_midi_arrival_ns_.store(midi.arrived_ns, std::memory_order_relaxed);
    StepTransport& transport = engine_.synth().transport();
    const std::int64_t start = engine_.frame();
    // A clock that has stopped sends nothing to react to, so its silence has to be asked for at
    // each callback, after the bytes that came in meanwhile have been taken.
    if (sync_ == SyncSource::MidiClock) Outside(clock_follower_.Idle(start), start);
    // The lamp is compared with its state at the last callback, so a start or stop goes out once,
    // at the first frame. 0xFA is MIDI start, 0xFC stop and 0xF8 a clock pulse. While a MIDI clock
    // leads, none is generated here.
    if (send_clock_ && sync_ != SyncSource::MidiClock) {
        if (transport.lamp_on() && !was_playing_) {
            Send(start, 0xFA);
            pulse_speed_ = transport.speed();
            pulses_.Start(start, FramesPerPulse());
        } else if (!transport.lamp_on() && was_playing_) {
            pulses_.Stop();
            Send(start, 0xFC);
        } else if (transport.lamp_on() && transport.speed() != pulse_speed_) {
            pulse_speed_ = transport.speed();
            pulses_.Retime(FramesPerPulse());
        }
        was_playing_ = transport.lamp_on();
    }
    const std::int64_t end = start + frames;
    while (const auto pulse = pulses_.Next(start, end)) Send(*pulse, 0xF8);
    std::int16_t* const first = out;
    RenderTo(out, end);
    const std::int16_t* const last_sound =
        std::find_if(std::make_reverse_iterator(out), std::make_reverse_iterator(first),
                     [](std::int16_t sample) { return sample != 0; })
            .base();
    // Counts the zero samples at the end. If 256 frames have their last sound at index 99,
    // last_sound is first + 100 and the run is 156; if all are zero, 256 is added to the earlier
    // run.
    silent_frames_ = last_sound == first ? silent_frames_ + (out - first) : out - last_sound;
    PublishView();
}

bool EngineHost::AtRest() {
    if (silent_frames_ < static_cast<std::int64_t>(engine_.rate()) * kSilenceBeforeRestMs / 1000) {
        return false;
    }
    // An outside source's steps and the clock sent out run on frames, heard or not.
    if (sync_ != SyncSource::Own || was_playing_) return false;
    Synth& synth = engine_.synth();
    TimerSet& timers = synth.timers();
    if (timers.attack_timer.running() || timers.step_timer.running() ||
        timers.decay_timer.running() || synth.transport().lamp_on()) {
        return false;
    }
    // The pass timer runs on, but its passes change nothing: the tables they write stay silent.
    if (!synth.generator().Steady()) return false;
    const VoiceState& voice = synth.voice();
    // 128 is the middle of the unsigned 8-bit range, hence silence. Only the bytes that loop are
    // tested; the last point is not heard and may hold anything.
    const auto silent = [](const WaveTable& table) {
        return std::all_of(table.begin(), table.begin() + kLoopLength,
                           [](std::uint8_t byte) { return byte == 128; });
    };
    if (!silent(voice.wave1) || !silent(voice.wave2)) return false;
    return engine_.device().Silent() && !engine_.device().Recording();
}

bool EngineHost::TryRest() {
    if (!AtRest()) return false;
    rest_wake_.Arm();
    // Whatever was posted before the wake-up was armed is looked for once more here; whatever is
    // posted after it fires the wake-up.
    if (!queue_.Empty() || !midi_queue_.Empty() || engine_.device().Recording()) {
        rest_wake_.Cancel();
        return false;
    }
    return true;
}

bool EngineHost::Led() const {
    return FollowerOf(sync_, transport_follower_, clock_follower_) != nullptr;
}

// pulse_speed_, in ms per step, has to be set before this is called. 125 ms at 48000 gives 1000
// frames; at 44100 it gives 918.75, and the fraction is passed on, not rounded away here.
double EngineHost::FramesPerPulse() const {
    // A step is a sixteenth note: six pulses of the 24 a quarter note.
    return pulse_speed_ * static_cast<double>(engine_.rate()) / 6000.0;
}

void EngineHost::Send(std::int64_t frame, std::uint8_t byte) {
    if (outgoing_count_ < kPeriodMessages) outgoing_[outgoing_count_++] = {frame, byte};
}

// Mixes up to frame `to`, pausing at each onset so that a step takes effect at its own frame. From
// 1000 to 1256 with an onset at 1100, 100 frames are mixed, the step is played, then 156 follow.
// Without a follower it is a single run.
void EngineHost::RenderTo(std::int16_t*& out, std::int64_t to) {
    StepTransport& transport = engine_.synth().transport();
    const BeatFollower* follower = FollowerOf(sync_, transport_follower_, clock_follower_);
    while (engine_.frame() < to) {
        const std::optional<StepOnset> onset =
            follower != nullptr ? followed_.Next(*follower, engine_.frame(), to, step_length_)
                                : std::nullopt;
        const std::int64_t stop = onset ? onset->frame : to;
        const auto count = static_cast<int>(stop - engine_.frame());
        engine_.Render(out, count);
        out += count;
        if (onset) {
            transport.Locate(onset->step);
            transport.Tick();
            // Marks the onset as done. An onset at the current frame mixes 0 frames, so the loop
            // would make no headway if Next offered the same one again.
            followed_.Played(*onset);
        }
    }
}

void EngineHost::ReadTransport(TransportReading reading) {
    if (sync_ != SyncSource::JackTransport) return;
    reading.frame = engine_.frame();
    const bool had_master = transport_follower_.has_master();
    const OutsideChange change = transport_follower_.Read(reading);
    if (reading.rolling && !reading.has_bbt) notices_ |= kNoticeNoTimebaseMaster;
    if (had_master && !transport_follower_.has_master()) {
        // A master that went away leaves the steps where they stood, playing on at their speed.
        engine_.synth().transport().Stop();
    }
    Outside(change, reading.frame);
}

void EngineHost::TakeClock(const std::uint8_t* bytes, std::size_t size) {
    if (sync_ != SyncSource::MidiClock || bytes == nullptr) return;
    const std::int64_t at = engine_.frame();
    Outside(clock_follower_.Receive(bytes, static_cast<int>(size), at), at);
}

void EngineHost::Outside(OutsideChange change, std::int64_t frame) {
    StepTransport& transport = engine_.synth().transport();
    const BeatFollower* follower = FollowerOf(sync_, transport_follower_, clock_follower_);
    switch (change) {
        case OutsideChange::None:
            return;
        case OutsideChange::Started:
        case OutsideChange::Relocated:
            // The onset bookkeeping starts over, since the position it was built on no longer
            // holds. Without a follower, as when JACK rolls with no master, the transport is not
            // moved.
            followed_.Resync();
            if (follower != nullptr) transport.Follow(follower->StepAt(frame, step_length_));
            return;
        case OutsideChange::ClockLost:
            notices_ |= kNoticeClockLost;
            transport.Stop();
            return;
        case OutsideChange::Stopped:
            transport.Stop();
            return;
    }
}

void EngineHost::TakeMidi(const std::uint8_t* bytes, std::size_t size) {
    // Each message is offered to the clock first, then read as a note. Only one that yields an
    // action moves the box serial, which PublishView passes on and ShowEngine compares.
    TakeClock(bytes, size);
    const std::optional<MidiNoteAction> action = MidiNoteActionFor(bytes, size, midi_base_);
    if (!action) return;
    PlayOn(engine_.synth().keyboard(), *action);
    ++midi_box_serial_;
}

// Called on the MIDI library's thread, so it only queues the bytes and leaves the engine to
// Render. False means the queue was full and the message is lost; an ignored message counts as
// taken.
bool EngineHost::Receive(const std::uint8_t* bytes, std::size_t size) {
    // Longer messages are system exclusive: nothing the synth plays.
    if (bytes == nullptr || size == 0 || size > 3) return true;
    StampedMidi midi;
    std::copy_n(bytes, size, midi.bytes);
    midi.size = static_cast<std::uint8_t>(size);
    midi.arrived_ns =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    if (midi_queue_.Push(midi)) {
        // Posted comes after Push: TryRest arms the wake-up and then looks at the queue, so a
        // message is either seen there or fires the wake-up.
        rest_wake_.Posted();
        return true;
    }
    // relaxed: a statistic.
    midi_dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void EngineHost::Apply(const EngineMessage& m) {
    // While an outside source leads, it alone starts and stops the steps.
    const bool transport_message =
        m.kind == EngineMessage::Kind::Play || m.kind == EngineMessage::Kind::Stop;
    if (transport_message && Led()) return;
    ApplyMessage(engine_.synth(), m);
}

void EngineHost::PublishView() {
    Synth& synth = engine_.synth();
    EngineView& back = views_.back();
    // The back buffer may hold an older view, so these fields are written anew each time; the
    // meters are copied only once the view is known to go out.
    CaptureShown(synth, back);
    back.outside_notices = notices_;
    back.led_from_outside = Led();
    back.lamp = synth.transport().lamp_on();
    back.midi_box_serial = midi_box_serial_;
    back.midi_box_green = synth.keyboard().box_green();
    const std::uint64_t serial = synth.meters().serial();
    if (serial == shown_meter_serial_ && SameShown(back, shown_)) return;
    shown_meter_serial_ = serial;
    CaptureShown(synth, shown_);
    shown_.outside_notices = back.outside_notices;
    shown_.led_from_outside = back.led_from_outside;
    shown_.lamp = back.lamp;
    shown_.midi_box_serial = back.midi_box_serial;
    back.meters = synth.meters();
    views_.Publish();
}

EngineLink::EngineLink(Synth& model, EngineHost& host, std::function<void()> fell_behind)
    : model_(model), host_(host), fell_behind_(std::move(fell_behind)) {
    // The closure holds `this`, so the link must stay at its address for as long as the model can
    // emit.
    ConnectModelMessages(model, [this](const EngineMessage& message) { Post(message); });
}

void EngineLink::Post(const EngineMessage& message) {
    if (behind_) return;  // the whole document goes again once the engine has caught up
    if (host_.Post(message)) return;
    // Set before the callback, which may itself call PostDocument: set afterwards, it would undo
    // the clearing done there.
    behind_ = true;
    if (fell_behind_) fell_behind_();
}

void EngineLink::PostDocument() {
    // Cleared first, or Post would drop every message. If the queue fills again midway, Post sets
    // it once more and the rest is dropped, so the document has to be posted again.
    behind_ = false;
    ForEachDocumentMessage(model_, [this](const EngineMessage& message) { Post(message); });
}

bool EngineLink::ShowEngine() {
    if (!host_.TakeView()) return false;
    const EngineView& view = host_.view();
    ShowView(model_, view);
    // Only a new serial moves the box; otherwise each view would put the last MIDI note's box back
    // over what the windows' own keys have shown since.
    if (view.midi_box_serial != shown_midi_box_serial_) {
        shown_midi_box_serial_ = view.midi_box_serial;
        model_.keyboard().ShowBox(view.midi_box_green);
    }
    return true;
}

}  // namespace gridlume
