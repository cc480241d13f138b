# What `cmake --install` puts on a Linux system: the three programs, the udev rule that lets the
# logged-in user open a handset without root, and for the desktop program its menu entry,
# icons and AppStream metadata; manual pages for every program installed. Included at the end
# of the top-level CMakeLists.txt, once the program targets exist.
include(GNUInstallDirs)

# The release of PROJECT_VERSION, for the manual pages and the AppStream metadata: change the
# two together.
set(QUOR_RELEASE_DATE "2026-12-12")

# Relative to the prefix on purpose (not CMAKE_INSTALL_LIBDIR, which is multiarch on Debian):
# udev reads rules from /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d alike.
set(QUOR_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Folder of the udev rule, relative to the install prefix")

set(QUOR_PACKAGING_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUOR_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(QUOR_DESKTOP_FILE ${QUOR_PACKAGING_SOURCE_DIR}/quordownloader.desktop)
set(QUOR_METAINFO_FILE ${QUOR_PACKAGING_BINARY_DIR}/org.quordownloader.QuorDownloader.metainfo.xml)
set(QUOR_UDEV_RULE_FILE ${QUOR_PACKAGING_BINARY_DIR}/60-quordownloader.rules)

# The handset's USB ids are read from the header the programs are built with, so the rule can
# never grant access to a different device than the one the programs look for.
function(_quor_handset_usb_id out constant)
  set(_header ${PROJECT_SOURCE_DIR}/src/link/Protocol.h)
  # (file(STRINGS) hands the line's ';' back escaped, so the patterns stop before it.)
  file(STRINGS ${_header} _line REGEX "[^A-Za-z0-9_]${constant} = 0x[0-9A-Fa-f]+")
  if(NOT _line MATCHES "[^A-Za-z0-9_]${constant} = 0x([0-9A-Fa-f]+)")
    message(FATAL_ERROR "${constant} not found in ${_header}: the udev rule cannot be generated")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" _id)
  string(LENGTH "${_id}" _digits)
  if(_digits GREATER 4)
    message(FATAL_ERROR "${constant} = 0x${_id} is no 16-bit USB id")
  endif()
  while(_digits LESS 4)
    string(PREPEND _id "0")
    math(EXPR _digits "${_digits} + 1")
  endwhile()
  set(${out} "${_id}" PARENT_SCOPE)
endfunction()

_quor_handset_usb_id(QUOR_HANDSET_VENDOR_ID kHandsetVendorId)
_quor_handset_usb_id(QUOR_HANDSET_PRODUCT_ID kHandsetProductId)
# Modaliases spell the ids in upper case.
string(TOUPPER "${QUOR_HANDSET_VENDOR_ID}" QUOR_HANDSET_VENDOR_ID_UPPER)
string(TOUPPER "${QUOR_HANDSET_PRODUCT_ID}" QUOR_HANDSET_PRODUCT_ID_UPPER)

configure_file(${QUOR_PACKAGING_SOURCE_DIR}/60-quordownloader.rules.in ${QUOR_UDEV_RULE_FILE} @ONLY)
configure_file(${QUOR_PACKAGING_SOURCE_DIR}/org.quordownloader.QuorDownloader.metainfo.xml.in
               ${QUOR_METAINFO_FILE} @ONLY)

set(_quor_programs quordl quor-handset-sim quordownloader)
set(QUOR_INSTALLED_PROGRAMS "")
foreach(_program IN LISTS _quor_programs)
  if(NOT TARGET ${_program})
    continue()
  endif()
  list(APPEND QUOR_INSTALLED_PROGRAMS ${_program})
  install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${QUOR_PACKAGING_SOURCE_DIR}/man/${_program}.1.in ${QUOR_PACKAGING_BINARY_DIR}/man/${_program}.1 @ONLY)
  install(FILES ${QUOR_PACKAGING_BINARY_DIR}/man/${_program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${QUOR_UDEV_RULE_FILE} DESTINATION ${QUOR_UDEV_RULES_DIR})

if(TARGET quordownloader)
  install(FILES ${QUOR_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QUOR_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/src/app/resources/quordownloader.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${QUOR_PACKAGING_SOURCE_DIR}/icons/quordownloader-128.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME quordownloader.png)
endif()
