#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for the gridlume program's editor mode, as the window library starts it: writes the
# frames the test put in a file onto the socket at descriptor 3, all in one write, then waits
# until the library closes the socket.
cat "$GRIDLUME_TEST_WINDOW_FRAMES" >&3
exec cat <&3 >/dev/null
