// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sequencer/beat_follower.h"

namespace gridlume {

// What changed in an outside transport at a reading or a message.
enum class OutsideChange { None, Started, Stopped, Relocated, ClockLost };

// A JACK transport as its client reads it at the first frame of one process cycle.
struct TransportReading {
    std::int64_t frame = 0;            // the follower's own frame count at the cycle's first frame
    std::int64_t transport_frame = 0;  // where the transport says it stands, in frames
    bool rolling = false;
    bool has_bbt = false;   // false: no timebase master gives bars and beats
    TransportPosition bbt;  // its frame is ignored; `frame` is the one that counts
};

// Follows a transport read once a cycle. Each reading that agrees with the running beat position
// (within kAgreeMs) re-anchors the follower, which carries tempo changes without drift. A reading
// whose bars and beats jump while its frame went on by exactly the cycle is a timebase master's
// slip (some report one cycle a bar ahead at a barline): it is ridden out, and only a jump that
// the next reading confirms is taken. A transport frame that does not go on by the cycle is a
// relocation and is taken at once.
// One thread: the one that renders.
class TransportFollower {
  public:
    static constexpr double kAgreeMs = 2.0;

    explicit TransportFollower(int rate) : beats_(rate) {}

    OutsideChange Read(const TransportReading& reading);
    const BeatFollower& beats() const { return beats_; }
    // Whether the last reading had a timebase master's bars and beats.
    bool has_master() const { return has_master_; }

  private:
    TransportPosition Placed(const TransportReading& reading) const;
    bool Agrees(const BeatFollower& follower, const TransportPosition& position) const;

    BeatFollower beats_;
    bool has_master_ = false;
    bool have_last_ = false;
    std::int64_t last_frame_ = 0;
    std::int64_t last_transport_frame_ = 0;
    std::optional<TransportPosition> pending_jump_;
};

// Follows MIDI clock: Start (0xFA) plays from step 0 at the next clock, Continue (0xFB) from where
// it stood, Stop (0xFC) halts, Song Position Pointer (0xF2) moves to its sixteenth, and the clocks
// (0xF8, 24 a quarter note) set the tempo. The beat position at each clock is a straight line
// fitted through the last kFitClocks clocks, so a few milliseconds of jitter in their arrival do
// not reach the steps; a clock silent for longer than a second halts them.
// One thread: the one that renders.
class MidiClockFollower {
  public:
    static constexpr int kClocksPerBeat = 24;
    static constexpr int kFitClocks = 48;

    explicit MidiClockFollower(int rate) : beats_(rate) {}

    // One whole message that arrived at `frame`; anything but the clock's messages is None.
    OutsideChange Receive(const std::uint8_t* bytes, int size, std::int64_t frame);
    // At the start of each cycle: ClockLost once the clock has been silent over a second while
    // playing.
    OutsideChange Idle(std::int64_t frame);

    const BeatFollower& beats() const { return beats_; }
    bool playing() const { return playing_; }

  private:
    OutsideChange Clock(std::int64_t frame);
    void Halt(std::int64_t frame);
    void AnchorAt(std::int64_t frame, double beats, double bpm, double speed);
    // The fit starts again from the next clock: a new start or position breaks the line.
    void ForgetFit();

    BeatFollower beats_;
    std::int64_t clocks_ = 0;  // the song position in clocks: the index of the next clock
    bool armed_ = false;       // Start or Continue seen, waiting for the first clock
    bool playing_ = false;
    double bpm_ = 120;
    std::int64_t last_clock_frame_ = 0;
    // The last clocks' frames and indices, oldest overwritten first.
    std::array<std::int64_t, kFitClocks> fit_frames_{};
    std::array<std::int64_t, kFitClocks> fit_clocks_{};
    int fit_count_ = 0;
    int fit_next_ = 0;
};

// Keeps the steps a follower gives in order: each step begins once, none is skipped by a small
// correction of the anchor, and a relocation lands on its step.
// One thread: the one that renders.
class FollowedSteps {
  public:
    // After a start or a relocation: the next step to begin is the next to play, whatever came
    // before.
    void Resync() { last_step_.reset(); }
    // The next step to play in [from, to) and its frame.
    std::optional<StepOnset> Next(const BeatFollower& follower, std::int64_t from, std::int64_t to,
                                  StepLength length) const;
    void Played(const StepOnset& onset) { last_step_ = onset.step; }

  private:
    std::optional<std::int64_t> last_step_;
};

// The MIDI clock a sequencer sends at its own speed: a pulse every `frames_per_pulse`, counted from
// the frame of Start, so that the pulses never drift from the steps.
// One thread: the one that renders.
class ClockPulses {
  public:
    void Start(std::int64_t frame, double frames_per_pulse);
    // A new speed from the next pulse on.
    void Retime(double frames_per_pulse);
    void Stop() { running_ = false; }
    bool running() const { return running_; }
    // The next pulse's frame in [from, to), taken.
    std::optional<std::int64_t> Next(std::int64_t from, std::int64_t to);

  private:
    std::int64_t PulseFrame(std::int64_t n) const;

    bool running_ = false;
    std::int64_t origin_ = 0;
    double frames_per_pulse_ = 1;
    std::int64_t next_ = 0;  // pulses taken since the origin
};

}  // namespace gridlume
