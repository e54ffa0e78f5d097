// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace gridlume {

// The manual page gridlume(1), in roff, made from the --help text: its usage lines become the
// synopsis, its options the OPTIONS section, a paragraph led by a short label ("Note keys: ...") a
// section of that name, and every other paragraph the description. The page adds only what a
// terminal's help leaves out: the environment, the exit statuses and where to read more.
// `version` is the footer's "Gridlume Synth 0.1.0"; `date` is the release date, YYYY-MM-DD.
// Pure; any thread.
std::string ManualPage(const std::string& usage, const std::string& version,
                       const std::string& date);

}  // namespace gridlume
