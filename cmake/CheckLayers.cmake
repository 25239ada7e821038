# Holds every quoted #include of the core to the order of CoreLayers.cmake:
# a file may include its own folder and the folders below it, nothing above
# it and nothing outside the core. Run as a script:
#   cmake -DFERRO_ROOT=<source tree> -P cmake/CheckLayers.cmake
# It names every include that breaks the order and fails when there is one.
if(NOT FERRO_ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: set FERRO_ROOT to the source tree")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CoreLayers.cmake)

set(faults 0)
set(checked 0)
set(level 0)
foreach(layer IN LISTS FERRO_CORE_LAYERS)
  # Only the folder's own files: platform/'s subfolders are the targets'
  # implementations, which stand above the whole core.
  file(GLOB files ${FERRO_ROOT}/${layer}/*.h ${FERRO_ROOT}/${layer}/*.cpp)
  if(NOT files)
    message(SEND_ERROR "${layer}/ holds no sources: CoreLayers.cmake names a folder that is not there")
    math(EXPR faults "${faults} + 1")
  endif()
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${FERRO_ROOT} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${include}")
      math(EXPR checked "${checked} + 1")
      set(target_level -1)
      if(target MATCHES "^([^/]+)/([^/]+)$")
        list(FIND FERRO_CORE_LAYERS ${CMAKE_MATCH_1} target_level)
      endif()
      if(target_level EQUAL -1)
        message(SEND_ERROR "${name} includes ${target}, which is not a file of a core folder")
        math(EXPR faults "${faults} + 1")
      elseif(target_level GREATER level)
        message(SEND_ERROR "${name} includes ${target}, from a folder above ${layer}/")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

string(REPLACE ";" " < " order "${FERRO_CORE_LAYERS}")
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) break the order ${order}")
endif()
message(STATUS "${checked} includes keep the order ${order}")
