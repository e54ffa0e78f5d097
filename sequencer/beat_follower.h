// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

namespace gridlume {

// Where an outside transport stands at one frame, as a plugin host's position, a JACK timebase
// master's BBT or a song position pointer reports it.
struct TransportPosition {
    std::int64_t frame = 0;  // in the follower's own frame count
    double bar = 0;          // bars before the current one, from 0
    double bar_beat = 0;     // beats into the current bar, fractional, from 0
    double beats_per_bar = 4;
    double beat_unit = 4;  // the note value of one beat: 4 for a quarter note
    double bpm = 120;      // beats per minute
    double speed = 0;      // 0 stopped, 1 rolling at the tempo

    bool operator==(const TransportPosition&) const = default;
};

// How long one step lasts, as the note value it stands for.
enum class StepLength : int { Quarter = 4, Eighth = 8, Sixteenth = 16, ThirtySecond = 32 };

// The step length a note value names (4, 8, 16, 32); none for any other.
std::optional<StepLength> StepLengthFor(int note_value);

// A step begins at onset `step` (counted from bar 0, beat 0, never wrapped) at `frame`.
struct StepOnset {
    std::int64_t step;
    std::int64_t frame;

    bool operator==(const StepOnset&) const = default;
};

// Follows an outside transport in frames. The position at any frame is the last anchor plus the
// frames since it at the anchor's tempo and speed, never a sum of small increments, so it does
// not drift however long the transport runs between anchors. It says which step sounds at a
// frame and at which frames steps begin for a step length.
// One thread: the one that renders.
class BeatFollower {
  public:
    explicit BeatFollower(int rate);

    int rate() const { return rate_; }
    // From this anchor on, positions are carried on from it. A tempo or beats per bar that is
    // not a finite number above 0, or a speed that is not finite, keeps the previous value.
    void Anchor(const TransportPosition& position);
    const TransportPosition& anchor() const { return anchor_; }
    // Rolling forward: the steps play. A transport rolling backwards is carried on in beats but
    // plays no step.
    bool rolling() const { return anchor_.speed > 0; }

    // The position the last anchor gives at `frame`.
    TransportPosition PositionAt(std::int64_t frame) const;
    // Beats since bar 0, beat 0 at `frame`.
    double BeatsAt(std::int64_t frame) const;
    // The step sounding at `frame`: floor((bar * beats per bar + bar beat) / step length in beats).
    std::int64_t StepAt(std::int64_t frame, StepLength length) const;
    // The first step that begins at a frame in [from, to) while the transport rolls forward, and
    // that frame: the first frame at or after the instant the step's beat is reached.
    std::optional<StepOnset> NextOnset(std::int64_t from, std::int64_t to, StepLength length) const;

  private:
    double StepBeats(StepLength length) const;
    // Frames per beat at the anchor's tempo and speed; only meaningful while rolling.
    double FramesPerBeat() const;

    int rate_;
    TransportPosition anchor_;
};

}  // namespace gridlume
