# The DOS sub-build with the Ninja generator, whose linker runs at the top
# of the build tree (Make runs it in each target's directory): FERRO.EXE
# must build, with its stack check.
#   cmake -DSOURCE=<cmake/dos> -DBINARY=<dir> -DTOOLCHAIN=<file> -DVENDOR_LIST=<file> -P ninja_build.cmake
find_program(NINJA ninja)
if(NOT NINJA)
  message(FATAL_ERROR "ninja is not installed (Debian package ninja-build; tools/setup.sh test installs it)")
endif()
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S ${SOURCE} -B ${BINARY} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                        -DFERRO_VENDOR_LIST=${VENDOR_LIST}
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring with Ninja failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target FERRO_EXE_sizes --parallel 4
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building FERRO.EXE with Ninja failed:\n${out}")
endif()
if(NOT out MATCHES "deepest call chain [0-9,]+\\)")
  message(FATAL_ERROR "the Ninja build printed no stack figure:\n${out}")
endif()
message(STATUS "FERRO.EXE built with Ninja:\n${out}")
