# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build folder: the install rules of data/ under /usr, with the library
# dependencies found by dpkg-shlibdeps rather than listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gridlume)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Gridlume Synth developers")
set(CPACK_PACKAGE_CONTACT "Gridlume Synth developers <developers@gridlume.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${GRIDLUME_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.gridlume.example.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "step sequencer and synthesizer played by drawing with colour pens
Gridlume Synth draws a 32-step pattern with nine colour pens on a black
board: pitch, two oscillators' wave shapes, two amplitude modulators, a
frequency modulator, volume, attack and decay. A step sequencer plays it
through one voice, and one octave can be played live from the computer
keyboard or a MIDI keyboard.")
include(CPack)
