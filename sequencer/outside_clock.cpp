// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/outside_clock.h"

#include <cmath>
#include <cstdlib>

namespace gridlume {

namespace {

// Turns outside timing into anchors for a BeatFollower, and beats back into steps and pulses.
// TransportFollower compares each transport reading with the position its follower predicts, and
// reports starts, stops and relocations. MidiClockFollower counts clock bytes and fits a line
// through recent arrivals to get tempo and position. FollowedSteps picks the next step to play
// from a follower without repeating one after a correction. ClockPulses works in the other
// direction, spacing outgoing pulses by frame.
constexpr std::uint8_t kClock = 0xF8;
constexpr std::uint8_t kStart = 0xFA;
constexpr std::uint8_t kContinue = 0xFB;
constexpr std::uint8_t kStop = 0xFC;
constexpr std::uint8_t kSongPosition = 0xF2;
// A song position counts sixteenth notes: six clocks each.
constexpr int kClocksPerSongBeat = 6;

double BeatsOf(const TransportPosition& position) {
    return position.bar * position.beats_per_bar + position.bar_beat;
}

}  // namespace

// The reading's own frame and rolling flag replace whatever frame and speed its bars and beats
// carried, so the follower runs at speed 0 or 1.
TransportPosition TransportFollower::Placed(const TransportReading& reading) const {
    TransportPosition position = reading.bbt;
    position.frame = reading.frame;
    position.speed = reading.rolling ? 1 : 0;
    return position;
}

bool TransportFollower::Agrees(const BeatFollower& follower,
                               const TransportPosition& position) const {
    const double beats_off = std::abs(follower.BeatsAt(position.frame) - BeatsOf(position));
    const double bpm = position.bpm > 0 ? position.bpm : follower.anchor().bpm;
    return beats_off * 60000.0 / bpm <= kAgreeMs;
}

OutsideChange TransportFollower::Read(const TransportReading& reading) {
    // The transport's frames must have advanced exactly as far as ours while rolling, and not at
    // all while stopped. This has to be worked out before the last frames are overwritten and the
    // follower is anchored anew. The first reading has nothing to compare with and counts as not
    // having gone on.
    const bool went_on = have_last_ && reading.transport_frame - last_transport_frame_ ==
                                           (beats_.rolling() ? reading.frame - last_frame_ : 0);
    have_last_ = true;
    last_frame_ = reading.frame;
    last_transport_frame_ = reading.transport_frame;
    has_master_ = reading.has_bbt;
    const bool was_rolling = beats_.rolling();
    // Losing bars and beats counts as a stop even if the transport still rolls. The position is
    // then carried on to this frame and held there.
    if (!reading.has_bbt || !reading.rolling) {
        pending_jump_.reset();
        TransportPosition position =
            reading.has_bbt ? Placed(reading) : beats_.PositionAt(reading.frame);
        position.speed = 0;
        beats_.Anchor(position);
        return was_rolling ? OutsideChange::Stopped : OutsideChange::None;
    }
    const TransportPosition position = Placed(reading);
    if (!was_rolling) {
        pending_jump_.reset();
        beats_.Anchor(position);
        return OutsideChange::Started;
    }
    if (!went_on) {
        pending_jump_.reset();
        beats_.Anchor(position);
        return OutsideChange::Relocated;
    }
    if (Agrees(beats_, position)) {
        pending_jump_.reset();
        beats_.Anchor(position);
        return OutsideChange::None;
    }
    // Bars and beats jumped while the frames went on: taken only when the jump persists.
    if (pending_jump_) {
        // A throwaway follower runs on from the suspected jump. If this reading lies on its line,
        // two readings in a row agree on the new place and the jump is real. A single stray
        // reading is dropped by the check above once the next one fits the old line.
        BeatFollower jumped(beats_.rate());
        jumped.Anchor(*pending_jump_);
        if (Agrees(jumped, position)) {
            pending_jump_.reset();
            beats_.Anchor(position);
            return OutsideChange::Relocated;
        }
    }
    // The anchor stays put meanwhile, so steps go on along the old line. A reading that fits
    // neither line replaces the pending one.
    pending_jump_ = position;
    return OutsideChange::None;
}

// MIDI clock carries no meter, so bars are taken as 4/4: 10.5 beats become bar 2, beat 2.5.
void MidiClockFollower::AnchorAt(std::int64_t frame, double beats, double bpm, double speed) {
    TransportPosition position;
    position.frame = frame;
    position.beats_per_bar = 4;
    position.beat_unit = 4;
    position.bar = std::floor(beats / 4);
    position.bar_beat = beats - position.bar * 4;
    position.bpm = bpm;
    position.speed = speed;
    beats_.Anchor(position);
}

// Needed whenever the count jumps or the clock restarts, since a line through clocks from both
// sides of the break would give a false tempo. Old entries stay in the arrays but lie outside the
// count.
void MidiClockFollower::ForgetFit() {
    fit_count_ = 0;
    fit_next_ = 0;
}

// The clock count is kept, so a later Continue resumes from here.
void MidiClockFollower::Halt(std::int64_t frame) {
    playing_ = false;
    armed_ = false;
    AnchorAt(frame, static_cast<double>(clocks_) / kClocksPerBeat, bpm_, 0);
}

OutsideChange MidiClockFollower::Receive(const std::uint8_t* bytes, int size, std::int64_t frame) {
    if (size < 1) return OutsideChange::None;
    switch (bytes[0]) {
        case kClock:
            return Clock(frame);
        case kStart:
            clocks_ = 0;
            // Start only arms; the clock that follows is beat 0 and sets the follower rolling.
            armed_ = true;
            ForgetFit();
            return OutsideChange::None;
        case kContinue:
            // A Continue during play must not arm, or the next clock would report a second start.
            armed_ = !playing_;
            ForgetFit();
            return OutsideChange::None;
        case kStop: {
            const bool was = playing_;
            Halt(frame);
            return was ? OutsideChange::Stopped : OutsideChange::None;
        }
        case kSongPosition: {
            if (size < 3 || (bytes[1] & 0x80) != 0 || (bytes[2] & 0x80) != 0) {
                return OutsideChange::None;
            }
            // Two 7-bit halves, low one first: bytes 0x10 and 0x01 give 16 + 128 = 144 sixteenths,
            // which is 864 clocks.
            const int sixteenths = bytes[1] | (bytes[2] << 7);
            clocks_ = static_cast<std::int64_t>(sixteenths) * kClocksPerSongBeat;
            ForgetFit();
            if (playing_) {
                AnchorAt(frame, static_cast<double>(clocks_) / kClocksPerBeat, bpm_, 1);
                return OutsideChange::Relocated;
            }
            AnchorAt(frame, static_cast<double>(clocks_) / kClocksPerBeat, bpm_, 0);
            return OutsideChange::None;
        }
        default:
            return OutsideChange::None;
    }
}

OutsideChange MidiClockFollower::Clock(std::int64_t frame) {
    last_clock_frame_ = frame;
    if (!playing_ && !armed_) return OutsideChange::None;
    // This clock's own index; the member already holds the next one's.
    const std::int64_t index = clocks_++;
    fit_frames_[fit_next_] = frame;
    fit_clocks_[fit_next_] = index;
    fit_next_ = (fit_next_ + 1) % kFitClocks;
    if (fit_count_ < kFitClocks) ++fit_count_;
    if (armed_) {
        armed_ = false;
        playing_ = true;
        // One clock tells no tempo, so the last known one serves until the second arrives.
        AnchorAt(frame, static_cast<double>(index) / kClocksPerBeat, bpm_, 1);
        return OutsideChange::Started;
    }
    double at_beats = static_cast<double>(index) / kClocksPerBeat;
    if (fit_count_ >= 3) {
        // Least squares of clock index on frame, about their means for precision.
        double mean_frame = 0;
        double mean_clock = 0;
        for (int i = 0; i < fit_count_; ++i) {
            // Offsets from the newest clock keep the sums small however long the clock has run.
            mean_frame += static_cast<double>(fit_frames_[i] - frame);
            mean_clock += static_cast<double>(fit_clocks_[i] - index);
        }
        mean_frame /= fit_count_;
        mean_clock /= fit_count_;
        double covariance = 0;
        double variance = 0;
        for (int i = 0; i < fit_count_; ++i) {
            const double x = static_cast<double>(fit_frames_[i] - frame) - mean_frame;
            const double y = static_cast<double>(fit_clocks_[i] - index) - mean_clock;
            covariance += x * y;
            variance += x * x;
        }
        // Clocks that all share one frame have no slope. A positive covariance keeps the tempo
        // above 0; otherwise the previous tempo and the plain count stand.
        if (variance > 0 && covariance > 0) {
            const double clocks_per_frame = covariance / variance;
            bpm_ = clocks_per_frame * beats_.rate() * 60.0 / kClocksPerBeat;
            // The fitted line at this clock's frame.
            const double fitted = mean_clock - clocks_per_frame * mean_frame;
            // Anchoring on the line instead of the raw count evens out jitter in a single clock's
            // arrival.
            at_beats = (static_cast<double>(index) + fitted) / kClocksPerBeat;
        }
    } else if (fit_count_ == 2) {
        // The write index has already moved past this clock, so two back is the one before; adding
        // the size keeps the remainder from going negative.
        const int previous = (fit_next_ + kFitClocks - 2) % kFitClocks;
        const std::int64_t apart = frame - fit_frames_[previous];
        if (apart > 0) bpm_ = 60.0 * beats_.rate() / (static_cast<double>(apart) * kClocksPerBeat);
    }
    AnchorAt(frame, at_beats, bpm_, 1);
    return OutsideChange::None;
}

// rate() frames are one second, so a silence longer than that while playing halts the follower as
// a Stop would, but reports the loss.
OutsideChange MidiClockFollower::Idle(std::int64_t frame) {
    if (!playing_ || frame - last_clock_frame_ <= beats_.rate()) return OutsideChange::None;
    Halt(frame);
    return OutsideChange::ClockLost;
}

std::optional<StepOnset> FollowedSteps::Next(const BeatFollower& follower, std::int64_t from,
                                             std::int64_t to, StepLength length) const {
    if (from >= to || !follower.rolling()) return std::nullopt;
    if (!last_step_) return follower.NextOnset(from, to, length);
    // A correction that carried the position past a step's beginning plays that step now.
    const std::int64_t sounding = follower.StepAt(from, length);
    // Steps skipped in between are dropped: with step 5 played last and 9 sounding, only 9 is
    // returned.
    if (sounding > *last_step_) return StepOnset{sounding, from};
    // One that put it back before the last step's beginning does not play that step again.
    std::int64_t cursor = from;
    // Each try moves past one onset already played. The limit bounds the work per call; a position
    // put back further yields nothing this time.
    for (int tries = 0; tries < 4 && cursor < to; ++tries) {
        const std::optional<StepOnset> onset = follower.NextOnset(cursor, to, length);
        if (!onset) return std::nullopt;
        if (onset->step > *last_step_) return onset;
        cursor = onset->frame + 1;
    }
    return std::nullopt;
}

// Multiplying from the origin keeps rounding from adding up: at 1000.5 frames a pulse, pulses fall
// at 0, 1001, 2001 and 3002.
std::int64_t ClockPulses::PulseFrame(std::int64_t n) const {
    return origin_ +
           static_cast<std::int64_t>(std::llround(static_cast<double>(n) * frames_per_pulse_));
}

void ClockPulses::Start(std::int64_t frame, double frames_per_pulse) {
    running_ = true;
    origin_ = frame;
    // At least one frame a pulse, so no two pulses share a frame.
    frames_per_pulse_ = frames_per_pulse > 1 ? frames_per_pulse : 1;
    next_ = 0;
}

void ClockPulses::Retime(double frames_per_pulse) {
    if (!running_) {
        frames_per_pulse_ = frames_per_pulse > 1 ? frames_per_pulse : 1;
        return;
    }
    // The next pulse keeps its frame; the ones after it follow the new speed.
    const std::int64_t next_frame = PulseFrame(next_);
    // With pulse 3 due at frame 3000 and the spacing cut from 1000 to 500, the origin becomes 3000
    // and the pulse after it falls at 3500.
    origin_ = next_frame;
    next_ = 0;
    frames_per_pulse_ = frames_per_pulse > 1 ? frames_per_pulse : 1;
}

// Gives one pulse a call, so a block is drained by calling until nothing is returned. A pulse at
// or beyond `to` is not counted and stays due for a later block.
std::optional<std::int64_t> ClockPulses::Next(std::int64_t from, std::int64_t to) {
    if (!running_) return std::nullopt;
    const std::int64_t frame = PulseFrame(next_);
    if (frame >= to) return std::nullopt;
    ++next_;
    // A pulse whose frame has already gone goes out at once rather than never.
    return frame < from ? from : frame;
}

}  // namespace gridlume
