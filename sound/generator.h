// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/rounding.h"
#include "sound/clock.h"
#include "sound/meters.h"
#include "sound/noise.h"
#include "sound/sound_device.h"
#include "sound/voice_state.h"

namespace gridlume {

// The table byte a sample becomes: round(sample + 128), ties to even, or nothing when that falls
// outside 0..255 (the byte then keeps its old value).
// Any thread; pure.
inline std::optional<std::uint8_t> TableByte(float sample) {
    return RoundHalfEven<std::uint8_t>(static_cast<double>(sample) + 128);
}

// The generator pass: recomputes both 361-point tables from the voice, plots the scopes, tracks
// the peaks, writes both tables over the playing buffers and draws the level bars. Every step
// that fails leaves the previous value in place and the pass carries on. Allocates nothing.
//
// A pass that would repeat the last one byte for byte is not computed: when every modulator
// stands still and no noise is selected, the clock enters a pass only through its sign and
// finiteness, so a pass is a function of the voice, the tables and the generator's kept samples
// alone, and mostly of the voice alone, since a value is kept from before only where a
// computation fails. A pass that found what the last computed one found, as far as that one
// depended on it, with the same voice, would leave what that one left; it then only reads the
// clock, puts those values back and writes the same tables to the buffers again. So the pass a
// step runs after its note, and the pass timer's pass at the next millisecond, are computed once.
// For the same reason a computed pass with every modulator still reads a clock that is always
// plain (Clock::AlwaysPlain) once rather than at every point.
//
// A looped pattern brings its step voices back again and again, so the last few computed passes
// that such a voice gives whatever it finds (as far as the found sample goes, the same one) are
// kept whole, with the points they plotted; a later pass with the same voice takes all that
// back, draws the meters as computing would and is not computed. Oldest given up first.
// One thread: the synth's owner's (the engine's caller, or the UI thread).
class Generator {
  public:
    Generator(VoiceState& voice, Clock& clock, SoundDevice& device, MeterFrame& meters);
    ~Generator();
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // The pass timer's tick, and the pass the step transport runs at the end of each step.
    void Pass();

    // On by default; off, every pass is computed, and every point's shape terms with it, which is
    // what a skipped pass and kept terms are checked against.
    void SetSkipUnchanged(bool skip) { skip_unchanged_ = skip; }
    // Passes that repeated the last computed one and so were not computed again.
    std::uint64_t skipped_passes() const { return skipped_passes_; }
    // On by default (and only while skipping is on); off, a pass that is not a repeat of the
    // last one is always computed, which is what a recalled pass is checked against.
    void SetRecallPasses(bool recall) { recall_passes_ = recall; }
    // Passes taken whole from the kept computed passes instead of being computed.
    std::uint64_t recalled_passes() const { return recalled_passes_; }
    // How many computed passes are kept for recall.
    static constexpr int kKeptPasses = 16;
    // Points of computed passes whose oscillator 1 terms were kept from an earlier pass.
    std::uint64_t kept_term_points() const { return kept_term_points_; }
    // True when the next pass would repeat the last computed one whatever a plain clock reads
    // then: every pass from here on leaves the tables, the peaks and the meters as they are,
    // until the voice changes.
    bool Steady() const;

    float sample1() const { return sample1_; }
    float sample2() const { return sample2_; }
    float seconds() const { return seconds_; }

  private:
    // What a point needs from the clock: the harmonic and the three modulator factors. Kept from
    // the previous point while the clock reads the same float, or while every speed is 0, since
    // they would come out equal.
    struct ClockTerms {
        bool valid = false;
        float seconds = 0.0f;
        bool harmonic_ok = false;
        std::int32_t harmonic = 0;
        double am2_cos = 1.0;
        double am_cos = 1.0;
        double am_sin = 0.0;
    };
    void UpdateClockTerms(ClockTerms& terms) const;

    // Everything a pass reads from the voice apart from the tables.
    struct VoiceInputs {
        std::int16_t level, amplitude1, amplitude2, tone, fm_rate, am1_rate, am2_rate, cut1, cut2,
            shape1, shape2;
        bool operator==(const VoiceInputs&) const = default;
    };
    // What a pass finds and leaves besides the voice's fields: the tables, whose bytes survive
    // where a store fails, and the values the generator keeps. Floats as bits, so that -0 and
    // +0 count as different.
    struct KeptState {
        WaveTable wave1;
        WaveTable wave2;
        std::uint32_t sample1_bits, sample2_bits, angle_bits;
        std::int32_t harmonic;
        bool operator==(const KeptState&) const = default;
    };
    // How much of what a pass found its outcome can depend on: nothing (every value it leaves
    // came from the voice), oscillator 2's kept sample alone (its first point was not computed
    // and so scales the sample found), or anything (some value it leaves was kept from before).
    enum class FoundReads : std::uint8_t { Nothing, Sample2, Everything };
    // The last computed pass, when the next one with the same voice may stand in for it: what
    // it found, as far as its outcome depends on that, and what it left.
    struct SteadyPass {
        bool valid = false;
        VoiceInputs inputs{};
        FoundReads reads = FoundReads::Everything;
        KeptState found{};
        KeptState left{};
        std::int16_t peak1 = 0;
        std::int16_t peak2 = 0;
        std::uint64_t meter_serial = 0;  // the meters as that pass drew them
    };
    // Oscillator 1's shape terms (what a point gives before its amplitude) for one shape at one
    // harmonic, at the points a pass has computed them: they depend on nothing else, so while
    // only the level moves, or a melody comes back to its tones, a pass takes them from here
    // instead of computing their trigonometry again. Passes whose harmonic moves with the
    // frequency modulator compute every point.
    struct ToneTerms {
        int shape = -1;
        std::int32_t harmonic = 0;
        std::bitset<kTablePoints> known;
        std::array<double, kTablePoints> scale;
        std::array<double, kTablePoints> offset;
    };
    // A computed pass kept for a later one with the same voice: what it found, as far as it
    // depends on that (nothing, or oscillator 2's sample), what it left, and the samples it
    // plotted at each point.
    struct RecalledPass {
        bool valid = false;
        VoiceInputs inputs{};
        FoundReads reads = FoundReads::Nothing;
        std::uint32_t found_sample2_bits = 0;
        KeptState left{};
        std::int16_t peak1 = 0;
        std::int16_t peak2 = 0;
        std::array<float, kTablePoints> plotted1{};
        std::array<float, kTablePoints> plotted2{};
    };
    struct KeptPasses {
        std::array<RecalledPass, kKeptPasses> passes;
        int next = 0;  // the one to give up next, oldest first
        // What the pass being computed plots, until it is known whether it can be kept.
        std::array<float, kTablePoints> plotting1{};
        std::array<float, kTablePoints> plotting2{};
    };
    const RecalledPass* FindRecalledPass(const VoiceInputs& inputs) const;
    void Recall(const RecalledPass& pass);
    void KeepPass(const VoiceInputs& inputs, FoundReads reads, std::uint32_t found_sample2_bits);
    static constexpr int kKeptTones = 16;
    struct KeptTones {
        std::array<ToneTerms, kKeptTones> tones;
        int next = 0;  // the one to give up next, oldest first
    };
    ToneTerms& TermsFor(int shape, std::int32_t harmonic);

    VoiceInputs Inputs() const;
    KeptState Kept() const;
    bool ClockCannotMatter(const VoiceInputs& inputs) const;
    // Whether a pass with these inputs may give a pass that another with the same ones repeats.
    bool MayRepeat(const VoiceInputs& inputs) const;
    // Whether the last computed pass may stand in for this one, as far as the voice, the meters
    // and what it found go; the time is read afterwards.
    bool RepeatsLastPass() const;
    void RepeatLastPass();
    // Whether what the last computed pass read of its own state, if anything, is as it found it.
    bool FindsWhatTheLastPassFound() const;
    void Restore(const KeptState& state);
    void ComputePass();

    VoiceState& voice_;
    Clock& clock_;
    SoundDevice& device_;
    MeterFrame& meters_;
    NoiseSource noise_;
    float sample1_ = 0.0f;
    float sample2_ = 0.0f;
    float seconds_ = 0.0f;
    float angle_ = 0.0f;
    std::int32_t harmonic_ = 0;
    bool skip_unchanged_ = true;
    SteadyPass steady_;
    std::uint64_t skipped_passes_ = 0;
    std::uint64_t kept_term_points_ = 0;
    bool recall_passes_ = true;
    std::uint64_t recalled_passes_ = 0;
    // Made with the generator, so that a pass never allocates.
    std::unique_ptr<KeptTones> kept_tones_;
    std::unique_ptr<KeptPasses> kept_passes_;
};

}  // namespace gridlume
