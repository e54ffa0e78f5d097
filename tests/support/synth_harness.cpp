// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth_harness.h"

namespace gridlume::testing {

SynthHarness::SynthHarness(ScriptedSoundDevice::FailAt fail_at)
    : device_(fail_at), synth_(device_, clock_), time_(synth_.timers()) {}

bool SynthHarness::StartUp() {
    return synth_.StartUp().ok();
}

void SynthHarness::Step(std::vector<std::int16_t>* out) {
    clock_.Advance(0.001);
    time_.Advance(1);
    // The device plays in real time: by the end of millisecond n it has played n * 11.025
    // samples of whatever the buffers held.
    const std::int64_t due = time_.now_ms() * kTableRate / 1000;
    const int frames = static_cast<int>(due - rendered_samples_);
    rendered_samples_ = due;
    if (frames <= 0) return;
    std::vector<std::int16_t> samples = device_.Render(frames);
    if (out != nullptr) out->insert(out->end(), samples.begin(), samples.end());
}

void SynthHarness::Advance(int ms) {
    for (int i = 0; i < ms; ++i) Step(nullptr);
}

std::vector<std::int16_t> SynthHarness::Render(int ms) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(ms) * kTableRate / 1000 + 16);
    for (int i = 0; i < ms; ++i) Step(&out);
    return out;
}

}  // namespace gridlume::testing
