// SPDX-License-Identifier: GPL-3.0-or-later
#include "sequencer/beat_follower.h"

#include <cmath>

namespace gridlume {

namespace {

// Carries a musical position on from a single anchor and converts between frames, beats and steps.
// Anchor stores a position, filling unusable values from the previous one, so that the divisions
// by tempo, bar length and step length have positive divisors. BeatsAt extends that anchor in a
// straight line, and PositionAt and StepAt are derived from it. NextOnset also runs the line the
// other way, from a step number to the frame where the step begins.
bool Positive(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

std::optional<StepLength> StepLengthFor(int note_value) {
    switch (note_value) {
        case 4:
        case 8:
        case 16:
        case 32:
            return static_cast<StepLength>(note_value);
        default:
            return std::nullopt;
    }
}

BeatFollower::BeatFollower(int rate) : rate_(rate > 0 ? rate : 1) {}

void BeatFollower::Anchor(const TransportPosition& position) {
    TransportPosition next = position;
    if (!Positive(next.bpm)) next.bpm = anchor_.bpm;
    if (!Positive(next.beats_per_bar)) next.beats_per_bar = anchor_.beats_per_bar;
    if (!Positive(next.beat_unit)) next.beat_unit = anchor_.beat_unit;
    if (!std::isfinite(next.speed)) next.speed = anchor_.speed;
    if (!std::isfinite(next.bar)) next.bar = anchor_.bar;
    if (!std::isfinite(next.bar_beat)) next.bar_beat = anchor_.bar_beat;
    anchor_ = next;
}

// At 48000 frames a second, 120 bpm and speed 1 this is 24000. Speed 0 would divide by zero, so
// callers rule it out first.
double BeatFollower::FramesPerBeat() const {
    return 60.0 * rate_ / (anchor_.bpm * anchor_.speed);
}

double BeatFollower::BeatsAt(std::int64_t frame) const {
    const double at_anchor = anchor_.bar * anchor_.beats_per_bar + anchor_.bar_beat;
    if (anchor_.speed == 0) return at_anchor;
    return at_anchor + static_cast<double>(frame - anchor_.frame) / FramesPerBeat();
}

TransportPosition BeatFollower::PositionAt(std::int64_t frame) const {
    TransportPosition position = anchor_;
    position.frame = frame;
    const double beats = BeatsAt(frame);
    // Floor, not truncation, keeps bar_beat from going negative before bar 0: beat -1 in 4/4
    // becomes bar -1, beat 3.
    position.bar = std::floor(beats / anchor_.beats_per_bar);
    position.bar_beat = beats - position.bar * anchor_.beats_per_bar;
    return position;
}

double BeatFollower::StepBeats(StepLength length) const {
    // With a quarter-note beat a sixteenth lasts 4 / 16 = 0.25 beats; with an eighth-note beat,
    // 0.5.
    return anchor_.beat_unit / static_cast<double>(static_cast<int>(length));
}

std::int64_t BeatFollower::StepAt(std::int64_t frame, StepLength length) const {
    return static_cast<std::int64_t>(std::floor(BeatsAt(frame) / StepBeats(length)));
}

std::optional<StepOnset> BeatFollower::NextOnset(std::int64_t from, std::int64_t to,
                                                 StepLength length) const {
    if (from >= to || !(anchor_.speed > 0)) return std::nullopt;
    const double step_beats = StepBeats(length);
    const double at_anchor = anchor_.bar * anchor_.beats_per_bar + anchor_.bar_beat;
    const double frames_per_beat = FramesPerBeat();
    // The frame where step n begins, worked out from the anchor alone.
    auto onset_frame = [&](std::int64_t step) {
        const double instant =
            static_cast<double>(anchor_.frame) +
            (static_cast<double>(step) * step_beats - at_anchor) * frames_per_beat;
        // The small allowance stops rounding error just above a whole frame from pushing the onset
        // one frame later.
        return static_cast<std::int64_t>(std::ceil(instant - 1e-9));
    };
    // The step sounding at `from` begins at or before it, unless rounding put it one late; the
    // one after it begins after `from`.
    std::int64_t step = StepAt(from, length);
    // With onsets 6000 frames apart and `from` at 6001, step 1 began at 6000, so step 2 at 12000
    // is the candidate.
    if (onset_frame(step) < from) ++step;
    if (onset_frame(step) < from) ++step;
    const std::int64_t frame = onset_frame(step);
    if (frame < from || frame >= to) return std::nullopt;
    return StepOnset{step, frame};
}

}  // namespace gridlume
