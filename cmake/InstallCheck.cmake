# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at the head of `cmake --install` (and of cpack's install), before any file is copied:
# every file in GRIDLUME_BUILT_FOR_INSTALL must have been built, or the install stops here and
# names each one that is missing.
set(gridlume_missing)
foreach(built IN LISTS GRIDLUME_BUILT_FOR_INSTALL)
  if(NOT EXISTS "${built}")
    list(APPEND gridlume_missing "${built}")
  endif()
endforeach()
if(gridlume_missing)
  list(JOIN gridlume_missing ", " gridlume_missing)
  message(FATAL_ERROR "Nothing was installed: the build has not made ${gridlume_missing}. "
    "Build the default target first: cmake --build <build folder>")
endif()
