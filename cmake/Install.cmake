# Install rules: what `cmake --install <build> [--prefix DIR]` puts where.
#
#   bin/ferrolist, bin/ferrolist-sim      the executables, vendor list appended
#   share/ferrolist/Vendor.PCI            the delivered vendor list
#   share/ferrolist/machines/*.lspci      the bundled machines
#   share/man/man1/ferrolist.1, ferrolist-sim.1
#
# The paths are fixed relative to the prefix: ferrolist-sim finds its default
# machine at <bin>/../share/ferrolist/machines. Everything belongs to the
# component "ferrolist", so a component install (as the install test makes)
# keeps its own manifest. `cmake --build <build> --target uninstall` removes
# what the last install from that build tree put in place.

set(FERRO_INSTALL_COMPONENT ferrolist)

# The executables as the build leaves them at the top of the build tree: the
# program image with the vendor list appended after it. They are copied byte
# for byte (install(PROGRAMS) is never stripped or relinked), so the appended
# list survives the install.
install(PROGRAMS ${CMAKE_BINARY_DIR}/ferrolist ${CMAKE_BINARY_DIR}/ferrolist-sim
        DESTINATION bin
        COMPONENT ${FERRO_INSTALL_COMPONENT})

install(FILES ${FERRO_VENDOR_LIST}
        DESTINATION share/ferrolist
        COMPONENT ${FERRO_INSTALL_COMPONENT})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/machines/
        DESTINATION share/ferrolist/machines
        COMPONENT ${FERRO_INSTALL_COMPONENT}
        FILES_MATCHING PATTERN "*.lspci")

install(FILES ${CMAKE_SOURCE_DIR}/man/ferrolist.1 ${CMAKE_SOURCE_DIR}/man/ferrolist-sim.1
        DESTINATION share/man/man1
        COMPONENT ${FERRO_INSTALL_COMPONENT})

# Uninstall: removes every file that the install manifest lists, then the
# folders of share/ferrolist when they are left empty. MANIFEST may name the
# manifest of a component install instead.
set(FERRO_UNINSTALL_SCRIPT ${CMAKE_BINARY_DIR}/ferrolist_uninstall.cmake)
file(WRITE ${FERRO_UNINSTALL_SCRIPT} [=[
if(NOT MANIFEST)
  set(MANIFEST "${CMAKE_CURRENT_LIST_DIR}/install_manifest.txt")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(STATUS "Nothing to uninstall: no ${MANIFEST} (install first with cmake --install)")
  return()
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(path IN LISTS installed)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  if(folder MATCHES "/share/ferrolist(/machines)?$")
    list(APPEND folders "${folder}")
  endif()
endforeach()
# Deepest first, so that machines/ goes before share/ferrolist itself.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  get_filename_component(parent "${folder}" DIRECTORY)
  foreach(candidate "${folder}" "${parent}")
    if(IS_DIRECTORY "${candidate}" AND candidate MATCHES "/share/ferrolist(/machines)?$")
      file(GLOB left "${candidate}/*")
      if(NOT left)
        message(STATUS "Removing ${candidate}")
        file(REMOVE_RECURSE "${candidate}")
      endif()
    endif()
  endforeach()
endforeach()
]=])
add_custom_target(uninstall
                  COMMAND ${CMAKE_COMMAND} -P ${FERRO_UNINSTALL_SCRIPT}
                  COMMENT "Removing the files of the last install from this build tree"
                  VERBATIM)
