// SPDX-License-Identifier: GPL-3.0-or-later
int Marked() {
    return 0;
}
