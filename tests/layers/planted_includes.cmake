# The include check (cmake/CheckLayers.cmake) against includes planted in a
# copy of the core: each must fail it, naming the include; the copy as it
# is must pass. Run as a script:
#   cmake -DFERRO_ROOT=<source tree> -DWORK=<empty folder> -P planted_includes.cmake
cmake_minimum_required(VERSION 3.20)
include(${FERRO_ROOT}/cmake/CoreLayers.cmake)

# file|include it gets: a decoder that includes the listing, a family that
# includes another, the base that includes a family, a folder that includes
# one above it.
set(plants
    "report/caps_list.cpp|report/listing.h"
    "report/ext_decoders.h|report/listing.h"
    "report/ext_chain.cpp|report/caps_list.h"
    "report/tree_buses.cpp|report/irq_routing.h"
    "report/pager.h|report/tree_buses.h"
    "report/line.cpp|report/dump.h"
    "pci/extended_space.cpp|report/ext_chain.h")

function(copy_core to)
  file(REMOVE_RECURSE ${to})
  foreach(layer IN LISTS FERRO_CORE_LAYERS)
    file(GLOB files ${FERRO_ROOT}/${layer}/*.h ${FERRO_ROOT}/${layer}/*.cpp)
    file(COPY ${files} DESTINATION ${to}/${layer})
  endforeach()
  file(COPY ${FERRO_ROOT}/cmake/CheckLayers.cmake ${FERRO_ROOT}/cmake/CoreLayers.cmake DESTINATION ${to}/cmake)
endfunction()

function(check root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFERRO_ROOT=${root} -P ${root}/cmake/CheckLayers.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures 0)
copy_core(${WORK}/as-is)
check(${WORK}/as-is result output)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the core as it is fails the check:\n${output}")
  math(EXPR failures "${failures} + 1")
endif()
set(index 0)
foreach(plant IN LISTS plants)
  string(REPLACE "|" ";" parts "${plant}")
  list(GET parts 0 file)
  list(GET parts 1 target)
  set(root ${WORK}/plant-${index})
  copy_core(${root})
  file(APPEND ${root}/${file} "#include \"${target}\"\n")
  check(${root} result output)
  string(FIND "${output}" "${file} includes ${target}" named)
  if(result EQUAL 0 OR named EQUAL -1)
    message(SEND_ERROR "${file} including ${target} passes the check, or goes unnamed:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} planted include(s) not caught")
endif()
list(LENGTH plants count)
message(STATUS "the check passes the core as it is and fails each of ${count} planted includes")
