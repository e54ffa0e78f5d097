// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace gridlume::ui {

// The program's editor mode: the windows of the LV2 plugin, bound to a model synth kept in step
// with the instrument through the plugin's window library over the socket `fd`, the main window
// embedded into the host's window `parent` (none when 0). Ends when the socket closes.
int RunPluginEditor(int argc, char** argv, int fd, std::uintptr_t parent);

}  // namespace gridlume::ui
