// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sound_output_reports.h"

#include <optional>

namespace gridlume {

std::vector<std::string> SoundOutputReports::Poll() {
    std::vector<std::string> lines;
    if (const std::optional<std::string> loss = device_.TakeLossReport()) {
        lines.push_back("the sound output was lost: " + *loss);
    }
    if (device_.TakeReturnReport()) {
        lines.push_back("the sound output is back");
        described_ = false;
    }
    // By the first poll the stream has played for half a second and its latency has settled,
    // so that is when it is worth reporting.
    if (verbose_) {
        for (std::string& note : device_.TakeNotes()) lines.push_back(std::move(note));
    }
    if (verbose_ && !described_) {
        const std::string description = device_.Describe();
        if (!description.empty() && description.rfind("the sound output is closed", 0) != 0) {
            lines.push_back(description);
            described_ = true;
        }
    }
    return lines;
}

std::vector<std::string> SoundOutputReports::AtExit() {
    if (!verbose_) return {};
    const std::string description = device_.Describe();
    if (description.empty()) return {};
    return {description};
}

}  // namespace gridlume
