# The vendor list carried in the executables, after their program image.
#
# Included by the build, this file defines ferro_append_vendor_list(target):
# every link of target is followed by appending the list and its index
# (FERRO_INDEXED_LIST, made from FERRO_VENDOR_LIST by the target
# ferro_indexed_list) to the linked file, so that $<TARGET_FILE:target> is
# the program image followed by the list and its index, and a changed list
# links the target anew. The program finds the copy by its signature, or by
# the index at the file's end; nothing in the image points to it.
#
# Run as a script (cmake -DIMAGE=file -DLIST=file -P VendorList.cmake) it
# does the appending itself.

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT IMAGE OR NOT LIST)
    message(FATAL_ERROR "VendorList.cmake: IMAGE and LIST must be given")
  endif()
  set(joined "${IMAGE}.with-list")
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${IMAGE} ${LIST} OUTPUT_FILE ${joined} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    # Without its list the executable must not look up to date.
    file(REMOVE ${joined} ${IMAGE})
    message(FATAL_ERROR "cannot append ${LIST} to ${IMAGE}")
  endif()
  file(CHMOD ${joined} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
       WORLD_EXECUTE)
  file(RENAME ${joined} ${IMAGE})
  return()
endif()

set(FERRO_VENDOR_LIST_SCRIPT ${CMAKE_CURRENT_LIST_FILE} CACHE INTERNAL "")

function(ferro_append_vendor_list target)
  add_dependencies(${target} ferro_indexed_list)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FERRO_INDEXED_LIST} ${FERRO_VENDOR_LIST_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> -DLIST=${FERRO_INDEXED_LIST} -P
                             ${FERRO_VENDOR_LIST_SCRIPT}
                     COMMENT "Appending the vendor list to ${target}"
                     VERBATIM)
endfunction()
