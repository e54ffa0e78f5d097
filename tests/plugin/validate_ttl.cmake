# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUNDLE=<folder of .ttl files> -DSCHEMAS=<folder of the LV2 vocabularies> -P validate_ttl.cmake
# Validates every .ttl of the bundle with sord_validate against the LV2 vocabularies' schemas
# and fails, with what sord_validate said, unless it finds no error at all.
if(NOT BUNDLE OR NOT SCHEMAS)
  message(FATAL_ERROR "BUNDLE and SCHEMAS must be set")
endif()
find_program(SORD_VALIDATE sord_validate REQUIRED)
# The LV2 vocabularies and the RDF schemas beside them, not the plugin bundles installed there
# too (a manifest that declares a plugin), whose own descriptions are theirs to mend.
set(schemas)
file(GLOB bundles "${SCHEMAS}/*.lv2")
foreach(folder ${bundles})
  set(description "")
  if(EXISTS "${folder}/manifest.ttl")
    file(READ "${folder}/manifest.ttl" description)
  endif()
  get_filename_component(name "${folder}" NAME)
  if(NOT description MATCHES "Plugin" OR name STREQUAL "schemas.lv2")
    file(GLOB_RECURSE vocabulary "${folder}/*.ttl")
    list(APPEND schemas ${vocabulary})
  endif()
endforeach()
file(GLOB bundle "${BUNDLE}/*.ttl")
if(NOT schemas)
  message(FATAL_ERROR "no LV2 schemas under ${SCHEMAS}")
endif()
if(NOT bundle)
  message(FATAL_ERROR "no .ttl files in ${BUNDLE}")
endif()
execute_process(COMMAND ${SORD_VALIDATE} ${schemas} ${bundle}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "Found 0 errors")
  message(FATAL_ERROR "sord_validate refused ${BUNDLE}:\n${out}")
endif()
message(STATUS "${out}")
