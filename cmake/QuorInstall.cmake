# What `cmake --install` puts on a Linux system: the three programs, the udev rule that lets the
# logged-in user open a handset without root, and for the desktop program its menu entry,
# icons and AppStream metadata; manual pages for every program installed, shell completion of
# quordl, and the documentation with the licence. Included at the end of the top-level
# CMakeLists.txt, once the program targets exist.
#
# Install components: `quordownloader` is everything a user needs, on any system;
# `source_install` holds what only an install from source takes (the licence text, which a
# Debian system keeps in common-licenses; zsh's folder for local additions); `debian` holds the
# Debian package's own files and is installed only when asked for by name (cpack does).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quordownloader)

set(QUOR_PACKAGING_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUOR_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(QUOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quordownloader)

# The release is described once, by the newest entry of the Debian changelog: its upstream
# version must be PROJECT_VERSION, and its date is the release date of the manual pages and the
# AppStream metadata.
function(_quor_read_release changelog)
  file(STRINGS ${changelog} _first LIMIT_COUNT 1)
  if(NOT _first MATCHES "^quordownloader \\(([^)-]+)-([^)]+)\\)")
    message(FATAL_ERROR "${changelog}: the first line names no version: ${_first}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog} describes ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: add an entry")
  endif()
  set(QUOR_DEBIAN_REVISION ${CMAKE_MATCH_2} PARENT_SCOPE)
  file(STRINGS ${changelog} _trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT _trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "${changelog}: the newest entry has no date line")
  endif()
  list(FIND _months ${CMAKE_MATCH_2} _month)
  if(_month LESS 0)
    message(FATAL_ERROR "${changelog}: no month '${CMAKE_MATCH_2}'")
  endif()
  math(EXPR _month "${_month} + 1")
  set(_day ${CMAKE_MATCH_1})
  foreach(_part _month _day)
    string(LENGTH "${${_part}}" _digits)
    if(_digits EQUAL 1)
      set(${_part} "0${${_part}}")
    endif()
  endforeach()
  set(QUOR_RELEASE_DATE "${CMAKE_MATCH_3}-${_month}-${_day}" PARENT_SCOPE)
endfunction()
set(QUOR_DEBIAN_CHANGELOG ${QUOR_PACKAGING_SOURCE_DIR}/debian/changelog)
_quor_read_release(${QUOR_DEBIAN_CHANGELOG})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUOR_DEBIAN_CHANGELOG})

# Where the project's home page and the address for metadata updates are given.
set(QUOR_HOMEPAGE "https://quordownloader.invalid/")
set(QUOR_CONTACT_ADDRESS "maintainers@quordownloader.invalid")

# quor_gzip(<input> <output>): <output> is <input> compressed as Debian wants (maximum
# compression, no name or time stamp in the header), made at build time (quor_gzipped_files).
find_program(QUOR_GZIP gzip REQUIRED)
mark_as_advanced(QUOR_GZIP)
function(quor_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DGZIP=${QUOR_GZIP} -DIN=${input} -DOUT=${output}
                             -P ${PROJECT_SOURCE_DIR}/cmake/QuorGzip.cmake
                     DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/QuorGzip.cmake
                     VERBATIM)
  set_property(GLOBAL APPEND PROPERTY QUOR_GZIPPED_FILES ${output})
endfunction()

# Relative to the prefix on purpose (not CMAKE_INSTALL_LIBDIR, which is multiarch on Debian):
# udev reads rules from /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d alike.
set(QUOR_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Folder of the udev rule, relative to the install prefix")

set(QUOR_DESKTOP_FILE ${QUOR_PACKAGING_SOURCE_DIR}/quordownloader.desktop)
set(QUOR_METAINFO_FILE ${QUOR_PACKAGING_BINARY_DIR}/org.quordownloader.QuorDownloader.metainfo.xml)
set(QUOR_UDEV_RULE_FILE ${QUOR_PACKAGING_BINARY_DIR}/60-quordownloader.rules)

# The handset's USB ids are read from the header the programs are built with, so the rule can
# never grant access to a different device than the one the programs look for.
function(_quor_handset_usb_id out constant)
  set(_header ${PROJECT_SOURCE_DIR}/src/link/HandsetUsb.h)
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
  # A stripped program (the package's, or cmake --install --strip) also drops the compilers'
  # identification strings, as Debian's own packages do.
  if(CMAKE_OBJCOPY)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()
  set(_page ${QUOR_PACKAGING_BINARY_DIR}/man/${_program}.1)
  configure_file(${QUOR_PACKAGING_SOURCE_DIR}/man/${_program}.1.in ${_page} @ONLY)
  quor_gzip(${_page} ${_page}.gz)
  install(FILES ${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

install(FILES ${QUOR_UDEV_RULE_FILE} DESTINATION ${QUOR_UDEV_RULES_DIR})

# Shell completion of quordl, written by the program just built from its own command line.
if(TARGET quordl)
  set(_completion ${QUOR_PACKAGING_BINARY_DIR}/completion)
  foreach(_shell bash zsh)
    add_custom_command(OUTPUT ${_completion}/quordl.${_shell}
                       COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quordl> "-DARGUMENTS=completion;${_shell}"
                               -DOUT=${_completion}/quordl.${_shell} -P ${PROJECT_SOURCE_DIR}/cmake/QuorCapture.cmake
                       DEPENDS quordl ${PROJECT_SOURCE_DIR}/cmake/QuorCapture.cmake
                       VERBATIM)
  endforeach()
  add_custom_target(quor_completion ALL DEPENDS ${_completion}/quordl.bash ${_completion}/quordl.zsh)
  # Where bash-completion looks (for /usr and /usr/local alike, through XDG_DATA_DIRS), and
  # where zsh looks: a distribution's package in vendor-completions, a local install in
  # site-functions.
  install(FILES ${_completion}/quordl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME quordl)
  install(FILES ${_completion}/quordl.zsh DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
          RENAME _quordl COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${_completion}/quordl.zsh DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
          RENAME _quordl COMPONENT source_install)
endif()

if(TARGET quordownloader)
  install(FILES ${QUOR_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QUOR_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/src/app/resources/quordownloader.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${QUOR_PACKAGING_SOURCE_DIR}/icons/quordownloader-128.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME quordownloader.png)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUOR_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QUOR_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUOR_DOC_DIR} COMPONENT source_install)

# The Debian package's own documents.
set(QUOR_DEBIAN_BINARY_DIR ${QUOR_PACKAGING_BINARY_DIR}/debian)
quor_gzip(${QUOR_DEBIAN_CHANGELOG} ${QUOR_DEBIAN_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${QUOR_DEBIAN_BINARY_DIR}/changelog.Debian.gz ${QUOR_PACKAGING_SOURCE_DIR}/debian/copyright
        DESTINATION ${QUOR_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${QUOR_PACKAGING_SOURCE_DIR}/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME quordownloader COMPONENT debian EXCLUDE_FROM_ALL)

get_property(_quor_gzipped GLOBAL PROPERTY QUOR_GZIPPED_FILES)
add_custom_target(quor_gzipped_files ALL DEPENDS ${_quor_gzipped})
