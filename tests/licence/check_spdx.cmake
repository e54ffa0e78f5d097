# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DROOT=<source tree> -P check_spdx.cmake
# Fails, naming each file, when a source, build, script or data file does not say its licence in
# an SPDX line among its first three lines (after a shebang, an XML declaration or a doctype).
# Left out: the licence itself, the README, images, and Debian's copyright and changelog, whose
# formats have their own place for the licence.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/*.h" "${ROOT}/*.cpp" "${ROOT}/CMakeLists.txt" "${ROOT}/*.cmake" "${ROOT}/*.sh"
  "${ROOT}/*.in" "${ROOT}/*.desktop" "${ROOT}/*.svg" "${ROOT}/*.html" "${ROOT}/*.qrc"
  "${ROOT}/*.supp" "${ROOT}/*.ttl" "${ROOT}/.clang-format" "${ROOT}/.gitignore")
set(faults 0)
set(checked 0)
foreach(file IN LISTS files)
  # Build trees and the fixture of the refusing case are not sources of the project.
  if(file MATCHES "^build" OR file MATCHES "(^|/)tests/licence/unmarked/" OR
     file MATCHES "^data/debian/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS "${ROOT}/${file}" head LIMIT_COUNT 3)
  if(NOT head MATCHES "SPDX-License-Identifier: [A-Za-z0-9.+-]+")
    message(NOTICE "no SPDX line: ${file}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found under ${ROOT}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} file(s) do not say their licence")
endif()
message(STATUS "${checked} files say their licence in an SPDX line")
