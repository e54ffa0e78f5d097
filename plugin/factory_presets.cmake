# SPDX-License-Identifier: GPL-3.0-or-later
# Included by plugin/CMakeLists.txt at configure time: writes the bundle's factory presets, one
# for each example pattern, each a state holding the example's whole document, so that a host's
# preset menu plays the same patterns the standalone's open dialog offers.
#   gridlume_factory_presets(<uri> <bundle folder> <example files...>)
# Sets GRIDLUME_PRESET_MANIFEST to the manifest entries the bundle's manifest.ttl takes.
function(gridlume_factory_presets uri bundle)
  set(presets "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n")
  string(APPEND presets "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n")
  string(APPEND presets "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n")
  string(APPEND presets "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n")
  set(manifest "")
  foreach(example IN LISTS ARGN)
    get_filename_component(name ${example} NAME_WE)
    # "bass-line-rests" is labelled "Bass line rests".
    string(REPLACE "-" " " label ${name})
    string(SUBSTRING ${label} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${label} 1 -1 rest)
    set(label "${first}${rest}")
    file(READ ${example} document)
    # A Turtle long string: backslashes and quotes escaped, lines kept.
    string(REPLACE "\\" "\\\\" document "${document}")
    string(REPLACE "\"" "\\\"" document "${document}")
    string(APPEND presets "\n<${uri}#preset-${name}>\n    a pset:Preset ;\n")
    string(APPEND presets "    lv2:appliesTo <${uri}> ;\n    rdfs:label \"${label}\" ;\n")
    string(APPEND presets "    state:state [\n        <${uri}#document> \"\"\"${document}\"\"\"\n    ] .\n")
    string(APPEND manifest "\n<${uri}#preset-${name}>\n    a pset:Preset ;\n")
    string(APPEND manifest "    lv2:appliesTo <${uri}> ;\n    rdfs:seeAlso <presets.ttl> .\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${example})
  endforeach()
  file(WRITE ${bundle}/presets.ttl "${presets}")
  set(GRIDLUME_PRESET_MANIFEST "${manifest}" PARENT_SCOPE)
endfunction()
