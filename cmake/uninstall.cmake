# `make uninstall`: removes the files listed in MANIFEST (what `make install`
# installed, DESTDIR included), then the list. Folders are left: they may
# have been there before.
#
#   cmake -DMANIFEST=build/installed-files.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} is missing (make install writes it)")
endif()
file(STRINGS "${MANIFEST}" files)
set(kept "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
    message(STATUS "already gone: ${file}")
    continue()
  endif()
  file(REMOVE "${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    list(APPEND kept "${file}")
  else()
    message(STATUS "removed ${file}")
  endif()
endforeach()
if(kept)
  list(JOIN kept "\n  " kept)
  message(FATAL_ERROR "could not remove (the list stays in ${MANIFEST}):\n  ${kept}")
endif()
file(REMOVE "${MANIFEST}")
