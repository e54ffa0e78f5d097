// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/synth_document.h"

namespace gridlume {

// Moves a synth's savable state to and from a PatternDocument: capturing reads the pattern, speed,
// presets and saved keyboard settings, and applying writes the same parts back through the
// setters. Opening a file reads and checks it first, then applies it, redraws the board's trace
// and clears the edit history, in that order.
PatternDocument CaptureDocument(Synth& synth) {
    PatternDocument document;
    const StepPattern& pattern = synth.pattern();
    for (StepLane lane : kAllLanes) {
        // Steps past step_count() are copied too, so shortening a pattern before saving it loses
        // none of their values.
        for (int step = 0; step < kSteps; ++step) {
            document.lanes[static_cast<int>(lane)][step] = pattern.Value(lane, step);
        }
    }
    document.step_count = pattern.step_count();
    document.speed_ms = synth.transport().speed();
    document.presets = synth.presets().Contents();
    for (int i = 0; i < kSavedKeySettings; ++i) {
        document.keyboard[i] = synth.keyboard_settings().Value(static_cast<KeySetting>(i));
    }
    return document;
}

void ApplyDocument(const PatternDocument& document, Synth& synth) {
    StepPattern& pattern = synth.pattern();
    for (int step = 0; step < kSteps; ++step) {
        for (StepLane lane : kAllLanes) {
            pattern.SetValue(lane, step, document.lanes[static_cast<int>(lane)][step]);
        }
    }
    pattern.SetStepCount(document.step_count);
    synth.transport().SetSpeed(document.speed_ms);
    synth.presets().Replace(document.presets);
    for (int i = 0; i < kSavedKeySettings; ++i) {
        synth.keyboard_settings().SetValue(static_cast<KeySetting>(i), document.keyboard[i]);
    }
}

Result<PatternDocument> OpenPatternFile(const std::string& path, Synth& synth, FileIdentity* read) {
    Result<PatternDocument> parsed = ReadPatternFile(path, read);
    if (!parsed.ok()) return parsed;
    ApplyDocument(*parsed, synth);
    // What was opened is what the board shows, and where undo stops.
    synth.board().SetTrace(TraceOfPattern(synth.pattern()));
    // Comes after the writes above, so none of them can be undone.
    synth.history().Clear();
    return parsed;
}

}  // namespace gridlume
