// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/generator.h"

#include <bit>
#include <cmath>

#include "common/rounding.h"

namespace gridlume {

namespace {

// One degree, as the tables have always used it: a hair below pi/180.
constexpr double kDegree = 0.01745329251994;

// What a shape gives at a point before its amplitude: the value is scale * a, and for shape 6,
// whose residue does not scale, scale * a + offset. Kept apart so that the values of a tone can
// be kept and scaled again while only the level moves; scaling them gives the same double as
// the whole formula, since that multiplies by the amplitude last.
struct ShapeTerms {
    double scale = 0.0;
    double offset = 0.0;
};

double Scaled(const ShapeTerms& terms, bool with_offset, double a) {
    return with_offset ? terms.scale * a + terms.offset : terms.scale * a;
}

// Whether a shape's value has an offset that the amplitude does not scale.
bool HasOffset(int index) {
    return index == 6;
}

// The six formulas both oscillators share, by shape index. Every product is written in the
// order it has always been evaluated, left to right, so the doubles round the same way.
std::optional<ShapeTerms> SharedTerms(int index, double x) {
    switch (index) {
        case 1:
            return ShapeTerms{std::floor(std::sin(x))};
        case 2:
            return ShapeTerms{std::sin(x) * std::sin(std::tan(x))};
        case 3:
            return ShapeTerms{std::floor(std::cos(x)) * std::sin(x) * std::sin(std::cos(x)) *
                              std::tan(std::sin(x))};
        case 4: {
            const double sin_tan = std::sin(std::tan(x));
            return ShapeTerms{std::sin(x) * std::cos(x) * std::cos(std::sin(x)) * sin_tan *
                              sin_tan};
        }
        case 6: {
            const double pulse = std::floor(std::sin(x));
            return ShapeTerms{pulse / 2, pulse - std::sin(std::floor(x))};
        }
        default:
            return std::nullopt;
    }
}

bool IsShared(int index) {
    return index == 1 || index == 2 || index == 3 || index == 4 || index == 6;
}

// Oscillator 1 differs at 0 (stepped sine), 5 (tan of noise, which moves on at every point and
// so has no terms of its own) and 7 (plain sine).
std::optional<ShapeTerms> Terms1(int index, double x) {
    switch (index) {
        case 0:
            return ShapeTerms{std::sin(std::floor(x))};
        case 5:
            return std::nullopt;
        case 7:
            return ShapeTerms{std::sin(x)};
        default:
            return SharedTerms(index, x);
    }
}

bool HasTerms1(int index) {
    return index >= 0 && index <= 7 && index != 5;
}

std::optional<double> Shape1(int index, double x, double a, NoiseSource& noise) {
    if (index == 5) return std::tan(noise.Next(x)) * a;
    const std::optional<ShapeTerms> terms = Terms1(index, x);
    if (!terms) return std::nullopt;
    return Scaled(*terms, HasOffset(index), a);
}

// Oscillator 2 differs at 0 (plain sine), 5 (tan of cosine) and 7 (stepped sine).
std::optional<double> Shape2(int index, double x, double a) {
    switch (index) {
        case 0:
            return std::sin(x) * a;
        case 5:
            return std::tan(std::cos(x)) * a;
        case 7:
            return std::sin(std::floor(x)) * a;
        default: {
            const std::optional<ShapeTerms> terms = SharedTerms(index, x);
            if (!terms) return std::nullopt;
            return Scaled(*terms, HasOffset(index), a);
        }
    }
}

// Stores a computed value into a float slot, or leaves the slot alone when the value is absent
// or does not fit; false then.
bool StoreFloat(float& slot, std::optional<double> value) {
    if (!value) return false;
    const std::optional<float> stored = ToFloat(*value);
    if (!stored) return false;
    slot = *stored;
    return true;
}

// The divisor of a cut stage, or nothing when the stage cannot run at this harmonic: ln of a
// non-positive number, or a divisor of 0 at harmonic 0.
std::optional<double> CutDivisor(std::int32_t harmonic, std::int16_t cut) {
    const double argument = harmonic / (cut * 0.1) + 1;
    if (!(argument > 0.0)) return std::nullopt;
    const double divisor = 10 * std::log(argument);
    if (divisor == 0.0 || !std::isfinite(divisor)) return std::nullopt;
    return divisor;
}

// False when the division's result did not fit and the sample kept its value.
bool ApplyCut(float& sample, std::optional<double> divisor) {
    if (!divisor) return true;
    return StoreFloat(sample, static_cast<double>(sample) / *divisor);
}

// cos and sin of an argument that is exactly zero, as the modulators of an idle voice have at
// every point, without the library call: cos(+-0) is 1 and sin(+-0) is +-0, exactly.
double CosOf(double a) {
    return a == 0.0 ? 1.0 : std::cos(a);
}
double SinOf(double a) {
    return a == 0.0 ? a : std::sin(a);
}

bool StoreByte(std::uint8_t& slot, float sample) {
    const std::optional<std::uint8_t> byte = TableByte(sample);
    if (!byte) return false;
    slot = *byte;
    return true;
}

void TrackPeak(std::int16_t& peak, float sample) {
    if (!(sample > peak)) return;
    if (const std::optional<std::int16_t> rounded = RoundHalfEven<std::int16_t>(sample)) {
        peak = *rounded;
    }
}

// A clock value at which a still modulator's product with it is +0: finite and not negative.
bool PlainTime(float seconds) {
    return std::isfinite(seconds) && !std::signbit(seconds);
}

}  // namespace

Generator::Generator(VoiceState& voice, Clock& clock, SoundDevice& device, MeterFrame& meters)
    : voice_(voice),
      clock_(clock),
      device_(device),
      meters_(meters),
      kept_tones_(std::make_unique<KeptTones>()),
      kept_passes_(std::make_unique<KeptPasses>()) {}

Generator::~Generator() = default;

Generator::ToneTerms& Generator::TermsFor(int shape, std::int32_t harmonic) {
    for (ToneTerms& tone : kept_tones_->tones) {
        if (tone.shape == shape && tone.harmonic == harmonic) return tone;
    }
    ToneTerms& given_up = kept_tones_->tones[kept_tones_->next];
    kept_tones_->next = (kept_tones_->next + 1) % kKeptTones;
    given_up.shape = shape;
    given_up.harmonic = harmonic;
    given_up.known.reset();
    return given_up;
}

void Generator::UpdateClockTerms(ClockTerms& terms) const {
    const double seconds = seconds_;
    terms.valid = true;
    terms.seconds = seconds_;
    const std::optional<std::int32_t> harmonic =
        RoundHalfEven<std::int32_t>(CosOf(seconds * (voice_.fm_rate / 2.0)) * voice_.tone);
    terms.harmonic_ok = harmonic.has_value();
    if (harmonic) terms.harmonic = *harmonic;
    terms.am2_cos = CosOf(seconds * voice_.am2_rate);
    terms.am_cos = CosOf(seconds * voice_.am1_rate);
    terms.am_sin = SinOf(seconds * voice_.am1_rate);
}

Generator::VoiceInputs Generator::Inputs() const {
    const VoiceState& v = voice_;
    return {v.level,    v.amplitude1, v.amplitude2, v.tone,   v.fm_rate, v.am1_rate,
            v.am2_rate, v.cut1,       v.cut2,       v.shape1, v.shape2};
}

Generator::KeptState Generator::Kept() const {
    return {voice_.wave1,
            voice_.wave2,
            std::bit_cast<std::uint32_t>(sample1_),
            std::bit_cast<std::uint32_t>(sample2_),
            std::bit_cast<std::uint32_t>(angle_),
            harmonic_};
}

bool Generator::ClockCannotMatter(const VoiceInputs& inputs) const {
    // Moving modulators make every point depend on the time; oscillator 1's noise moves on
    // with every point whatever the time.
    return inputs.fm_rate == 0 && inputs.am1_rate == 0 && inputs.am2_rate == 0 &&
           inputs.shape1 != 5;
}

void Generator::Pass() {
    if (skip_unchanged_) {
        const bool repeat = RepeatsLastPass();
        const RecalledPass* recalled =
            repeat || !recall_passes_ ? nullptr : FindRecalledPass(Inputs());
        if (repeat || recalled != nullptr) {
            // The clock is still read, once: the time a pass leaves behind is its last reading.
            if (const std::optional<float> now = clock_.ClockSeconds()) seconds_ = *now;
            if (PlainTime(seconds_)) {
                if (repeat) {
                    RepeatLastPass();
                } else {
                    Recall(*recalled);
                }
                return;
            }
        }
    }
    ComputePass();
}

bool Generator::MayRepeat(const VoiceInputs& inputs) const {
    // The amplitudes are part of what the pass leaves, since it copies the level into both; a
    // pass that changes them cannot be repeated, so its state need not be kept.
    return skip_unchanged_ && ClockCannotMatter(inputs) && inputs.amplitude1 == inputs.level &&
           inputs.amplitude2 == inputs.level;
}

const Generator::RecalledPass* Generator::FindRecalledPass(const VoiceInputs& inputs) const {
    if (!ClockCannotMatter(inputs)) return nullptr;
    const std::uint32_t sample2_bits = std::bit_cast<std::uint32_t>(sample2_);
    for (const RecalledPass& pass : kept_passes_->passes) {
        if (!pass.valid || !(pass.inputs == inputs)) continue;
        if (pass.reads == FoundReads::Sample2 && pass.found_sample2_bits != sample2_bits) continue;
        return &pass;
    }
    return nullptr;
}

void Generator::KeepPass(const VoiceInputs& inputs, FoundReads reads,
                         std::uint32_t found_sample2_bits) {
    KeptPasses& kept = *kept_passes_;
    RecalledPass& pass = kept.passes[kept.next];
    kept.next = (kept.next + 1) % kKeptPasses;
    pass.valid = true;
    pass.inputs = inputs;
    pass.reads = reads;
    pass.found_sample2_bits = found_sample2_bits;
    pass.left = Kept();
    pass.peak1 = voice_.peak1;
    pass.peak2 = voice_.peak2;
    pass.plotted1 = kept.plotting1;
    pass.plotted2 = kept.plotting2;
}

void Generator::Recall(const RecalledPass& pass) {
    // What the pass found is about to be overwritten, so the part it depends on is taken first.
    const std::uint32_t found_sample2_bits = std::bit_cast<std::uint32_t>(sample2_);
    Restore(pass.left);
    // Computing the pass copies the level into both amplitudes.
    voice_.amplitude1 = voice_.level;
    voice_.amplitude2 = voice_.level;
    voice_.peak1 = pass.peak1;
    voice_.peak2 = pass.peak2;
    // The meters get every clear, dot and bar that computing the pass draws, in its order.
    meters_.Clear(MeterBox::Scope1);
    meters_.Clear(MeterBox::LevelBar1);
    meters_.Clear(MeterBox::Scope2);
    meters_.Clear(MeterBox::LevelBar2);
    for (std::int16_t p = 0; p < kTablePoints; ++p) {
        meters_.PlotScopePoint(p, pass.plotted1[p], MeterBox::Scope1);
        meters_.PlotScopePoint(p, pass.plotted2[p], MeterBox::Scope2);
    }
    device_.WriteWave(0, voice_.wave1);
    meters_.DrawLevelBar(voice_.peak1, MeterBox::LevelBar1);
    device_.WriteWave(1, voice_.wave2);
    meters_.DrawLevelBar(voice_.peak2, MeterBox::LevelBar2);
    // The next pass with this voice repeats this one, as it would a computed one, unless this
    // one moved the amplitudes.
    steady_.valid = MayRepeat(pass.inputs);
    steady_.inputs = pass.inputs;
    steady_.reads = pass.reads;
    steady_.found.sample2_bits = found_sample2_bits;
    steady_.left = pass.left;
    steady_.peak1 = pass.peak1;
    steady_.peak2 = pass.peak2;
    steady_.meter_serial = meters_.serial();
    ++recalled_passes_;
}

bool Generator::FindsWhatTheLastPassFound() const {
    switch (steady_.reads) {
        case FoundReads::Nothing:
            return true;
        case FoundReads::Sample2:
            return std::bit_cast<std::uint32_t>(sample2_) == steady_.found.sample2_bits;
        case FoundReads::Everything:
            return Kept() == steady_.found;
    }
    return false;
}

bool Generator::Steady() const {
    if (!skip_unchanged_ || !steady_.valid || !(Inputs() == steady_.inputs)) return false;
    if (meters_.serial() != steady_.meter_serial || !PlainTime(seconds_)) return false;
    // The next pass would be a repeat, as RepeatLastPass finds...
    if (!FindsWhatTheLastPassFound()) return false;
    // ...and what it leaves is what stands now, so the pass after it is one too.
    return Kept() == steady_.left && voice_.peak1 == steady_.peak1 && voice_.peak2 == steady_.peak2;
}

bool Generator::RepeatsLastPass() const {
    if (!steady_.valid || !(Inputs() == steady_.inputs)) return false;
    if (meters_.serial() != steady_.meter_serial) return false;
    return FindsWhatTheLastPassFound();
}

void Generator::RepeatLastPass() {
    // The pass would leave what it left last time, whatever else has been written since.
    Restore(steady_.left);
    voice_.peak1 = steady_.peak1;
    voice_.peak2 = steady_.peak2;
    // The buffers get their writes as after any pass, so a device sees no difference.
    device_.WriteWave(0, voice_.wave1);
    device_.WriteWave(1, voice_.wave2);
    ++skipped_passes_;
}

void Generator::Restore(const KeptState& state) {
    voice_.wave1 = state.wave1;
    voice_.wave2 = state.wave2;
    sample1_ = std::bit_cast<float>(state.sample1_bits);
    sample2_ = std::bit_cast<float>(state.sample2_bits);
    angle_ = std::bit_cast<float>(state.angle_bits);
    harmonic_ = state.harmonic;
}

void Generator::ComputePass() {
    VoiceState& v = voice_;
    const VoiceInputs inputs = Inputs();
    const bool may_repeat = MayRepeat(inputs);
    steady_.valid = false;
    if (may_repeat) steady_.found = Kept();
    // A pass that moves the amplitudes cannot repeat the last one, but a looped pattern's
    // envelope brings it back all the same, so it is kept as well.
    const bool may_keep = skip_unchanged_ && recall_passes_ && ClockCannotMatter(inputs);
    const std::uint32_t found_sample2_bits = std::bit_cast<std::uint32_t>(sample2_);
    KeptPasses& plotting = *kept_passes_;
    bool plain_times = true;
    // Whether anything the pass leaves may come from what it found rather than from the voice
    // alone: a clock read, a harmonic or a store that failed keeps the value before it.
    bool carried = false;
    // Whether oscillator 2's first point went uncomputed, so that its sample is the one the
    // pass found, multiplied by the modulators' factors.
    bool sample2_found = false;

    v.peak1 = 0;
    v.peak2 = 0;
    meters_.Clear(MeterBox::Scope1);
    meters_.Clear(MeterBox::LevelBar1);
    meters_.Clear(MeterBox::Scope2);
    meters_.Clear(MeterBox::LevelBar2);

    // The voice cannot change during a pass, so the selected shapes and cuts are read once.
    const int shape1 = v.shape1;
    const int shape2 = v.shape2;
    const bool same_formula = shape1 == shape2 && IsShared(shape1);
    const std::int16_t cut = v.cut1;
    const std::int16_t cut2 = v.cut2;
    ClockTerms terms;
    // With every speed at 0 the clock enters only as a product with 0, which is the same at any
    // finite time, so the terms of the first point hold for the whole pass.
    const bool still = v.fm_rate == 0 && v.am1_rate == 0 && v.am2_rate == 0;
    // A still pass sees of its readings only whether they are finite and not negative, and the
    // time it leaves behind. A clock that promises both of every reading is read once, at the
    // first point; its later readings could change nothing but which of its times is kept.
    const bool one_reading = still && clock_.AlwaysPlain();
    // Without the frequency modulator the harmonic holds for the whole pass, so the terms of the
    // last tones serve it; noise has none.
    const bool kept_terms = skip_unchanged_ && v.fm_rate == 0 && HasTerms1(shape1);
    const bool offset1 = HasOffset(shape1);
    ToneTerms* kept = nullptr;

    for (std::int16_t p = 0; p < kTablePoints; ++p) {
        if (p == 0 || !one_reading) {
            if (const std::optional<float> now = clock_.ClockSeconds()) {
                seconds_ = *now;
            } else {
                carried = true;
            }
        }
        plain_times = plain_times && PlainTime(seconds_);
        const bool angle_stored = StoreFloat(angle_, p * kDegree);
        carried |= !angle_stored;
        const bool same_time = terms.seconds == seconds_ ||
                               (still && std::isfinite(terms.seconds) && std::isfinite(seconds_));
        if (!terms.valid || !same_time) UpdateClockTerms(terms);
        if (terms.harmonic_ok) {
            harmonic_ = terms.harmonic;
        } else {
            carried = true;
        }
        const double x = static_cast<double>(angle_) * harmonic_;

        const double a1 = v.amplitude1;
        const double a2 = v.amplitude2;
        std::optional<double> value1;
        if (kept_terms && angle_stored) {
            // The point's angle is fixed, so its terms are a function of the harmonic alone.
            if (kept == nullptr || kept->harmonic != harmonic_) kept = &TermsFor(shape1, harmonic_);
            if (!kept->known[p]) {
                const ShapeTerms terms1 = *Terms1(shape1, x);
                kept->scale[p] = terms1.scale;
                kept->offset[p] = terms1.offset;
                kept->known.set(p);
            } else {
                ++kept_term_points_;
            }
            value1 = Scaled({kept->scale[p], kept->offset[p]}, offset1, a1);
        } else {
            value1 = Shape1(shape1, x, a1, noise_);
        }
        carried |= !StoreFloat(sample1_, value1);
        // Both oscillators on one shared formula at one amplitude compute the same number. When
        // the first modulator's sine is exactly 0, oscillator 2's sample ends this point as 0
        // whatever its shape gave (the shapes have no side effects), so the shape is not
        // computed.
        if (same_formula && a1 == a2) {
            carried |= !StoreFloat(sample2_, value1);
        } else if (terms.am_sin != 0.0) {
            carried |= !StoreFloat(sample2_, Shape2(shape2, x, a2));
        } else if (p == 0) {
            sample2_found = true;
        }

        v.amplitude1 = v.level;
        v.amplitude2 = v.level;

        // A factor of exactly 1 gives each sample back as it is (a stored sample is always
        // finite), so a still modulator's products are not formed.
        if (terms.am2_cos != 1.0) {
            carried |= !StoreFloat(sample1_, terms.am2_cos * sample1_);
            carried |= !StoreFloat(sample2_, terms.am2_cos * sample2_);
        }
        if (terms.am_cos != 1.0) carried |= !StoreFloat(sample1_, terms.am_cos * sample1_);
        carried |= !StoreFloat(sample2_, terms.am_sin * sample2_);

        if (cut > 0 || cut2 > 0) {
            const std::optional<double> divisor1 =
                cut > 0 ? CutDivisor(harmonic_, cut) : std::nullopt;
            if (cut > 0) carried |= !ApplyCut(sample1_, divisor1);
            if (cut2 > 0) {
                carried |=
                    !ApplyCut(sample2_, cut2 == cut ? divisor1 : CutDivisor(harmonic_, cut2));
            }
        }

        carried |= !StoreByte(v.wave1[p], sample1_);
        carried |= !StoreByte(v.wave2[p], sample2_);
        TrackPeak(v.peak1, sample1_);
        TrackPeak(v.peak2, sample2_);
        meters_.PlotScopePoint(p, sample1_, MeterBox::Scope1);
        meters_.PlotScopePoint(p, sample2_, MeterBox::Scope2);
        if (may_keep) {
            plotting.plotting1[p] = sample1_;
            plotting.plotting2[p] = sample2_;
        }
    }

    device_.WriteWave(0, v.wave1);
    meters_.DrawLevelBar(v.peak1, MeterBox::LevelBar1);
    device_.WriteWave(1, v.wave2);
    meters_.DrawLevelBar(v.peak2, MeterBox::LevelBar2);

    const FoundReads reads = carried         ? FoundReads::Everything
                             : sample2_found ? FoundReads::Sample2
                                             : FoundReads::Nothing;
    if (may_keep && plain_times && reads != FoundReads::Everything) {
        KeepPass(inputs, reads, found_sample2_bits);
    }
    if (may_repeat && plain_times) {
        // A pass that carried nothing over is a function of the voice alone, so the same voice
        // gives it again whatever it then finds; one that carried something gives it again only
        // on finding the same.
        steady_.valid = true;
        steady_.inputs = inputs;
        steady_.reads = reads;
        steady_.left = Kept();
        steady_.peak1 = v.peak1;
        steady_.peak2 = v.peak2;
        steady_.meter_serial = meters_.serial();
    }
}

}  // namespace gridlume
