# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DROOT=<source tree> -P check_layers.cmake
# Fails, naming file and include, when a source includes a header from a higher layer. The order is
# the one the layer table of docs/hacking.md gives: each folder may include its own layer and those
# below it.
# Folders of one rank (editing and keyboard; the adapters and the LV2 plugin) may include each
# other.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(layers common sound sequencer editing keyboard synth files adapters plugin ui/widgets ui/windows ui)
set(rank_common 0)
set(rank_sound 1)
set(rank_sequencer 2)
set(rank_editing 3)
set(rank_keyboard 3)
set(rank_synth 4)
set(rank_files 5)
set(rank_adapters 6)
set(rank_plugin 6)
set(rank_ui/widgets 7)
set(rank_ui/windows 8)
set(rank_ui 9)

# The deepest listed folder a path lies in, so that ui/windows/x.h ranks as ui/windows, not ui.
function(layer_of path out)
  set(found "")
  foreach(layer IN LISTS layers)
    if(path MATCHES "^${layer}/")
      set(found ${layer})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults 0)
set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    layer_of("${source}" own)
    if(NOT own STREQUAL layer)
      continue() # counted under its deeper folder
    endif()
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      math(EXPR checked "${checked} + 1")
      layer_of("${header}" target)
      if(target STREQUAL "")
        continue() # a header beside the source, or generated into the build tree
      endif()
      if(${rank_${target}} GREATER ${rank_${own}})
        message(NOTICE "upward include: ${source} (${own}) includes ${header} from the higher layer ${target}")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no includes found under ${ROOT}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) point up")
endif()
message(STATUS "${checked} includes point to their own layer or a lower one")
