// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "files/pattern_document.h"
#include "files/pattern_file.h"
#include "synth/synth.h"

namespace gridlume {

// What the synth holds that a pattern file keeps.
// UI thread only.
PatternDocument CaptureDocument(Synth& synth);

// Puts a checked document into the synth in one go: the pattern, the step count, the speed, the
// six slots and the keyboard sliders. Like a preset load it leaves the play position, the
// envelope, the sounding note and the board's trace alone; every write announces itself, so the
// windows follow at once.
// UI thread only.
void ApplyDocument(const PatternDocument& document, Synth& synth);

// Reads, checks and applies a pattern file. A refused file changes nothing and gives its one-line
// message; an accepted one gives the document it applied, draws its pattern on the board in place
// of the trace there, and starts a new history of edits. `read` as for ReadPatternFile.
// UI thread only.
Result<PatternDocument> OpenPatternFile(const std::string& path, Synth& synth,
                                        FileIdentity* read = nullptr);

}  // namespace gridlume
