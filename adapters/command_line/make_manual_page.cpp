// SPDX-License-Identifier: GPL-3.0-or-later
// Writes gridlume(1) from the --help text at build time, so that the two cannot disagree.
#include <cstdio>
#include <fstream>

#include "adapters/command_line/command_line.h"
#include "adapters/command_line/manual_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT DATE\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << gridlume::ManualPage(gridlume::UsageText(), gridlume::VersionText(), argv[2]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
