# The Debian package of everything cmake/QuorInstall.cmake installs:
#   cpack -G DEB --config <build>/CPackConfig.cmake -B <folder>
# (or cmake --build <build> --target package, which also brings the build up to date first).
# Include after cmake/QuorInstall.cmake: the maintainer scripts use the handset ids read there,
# and the Debian revision comes from the changelog read there.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quordownloader)
set(CPACK_PACKAGE_VENDOR "QuorDownloader developers")
set(CPACK_PACKAGE_CONTACT "QuorDownloader developers <maintainers@quordownloader.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash a mobile handset attached over USB")
# The long description, wrapped as Debian's control files want it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "QuorDownloader boots a handset attached over USB, reads its flash description,"
  "optionally reads flash back or erases it, sends EEPROM parameters and programs"
  "flash binaries, customization and FDI images and NAND images, rewriting only"
  "the flash sectors that differ."
  "The package holds the desktop program quordownloader, the command-line"
  "program quordl, a simulated handset (quor-handset-sim) to try both without"
  "hardware, and a udev rule that gives the logged-in user access to the handset.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUOR_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUOR_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed programs carry no debugging information, whatever the build type.
set(CPACK_STRIP_FILES ON)
# What a user needs and the package's own documents; not what only an install from source takes
# (see cmake/QuorInstall.cmake).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};quordownloader;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

# The shared libraries the programs were linked with decide the dependencies (Qt 6 widgets,
# libusb, zlib, ISA-L, OpenSSL's libcrypto, SQLite, the C++ runtime; libpq and libpcap are
# loaded when they are needed). Without
# dpkg-shlibdeps (package dpkg-dev) they are listed by hand, for Debian 12; the package test
# checks that list against what dpkg-shlibdeps finds.
set(_quor_depends
    "libc6, libgcc-s1, libstdc++6, libusb-1.0-0, libpcap0.8, zlib1g, libisal2, libssl3, libsqlite3-0, libpq5")
if(TARGET quordownloader)
  string(APPEND _quor_depends ", libqt6core6, libqt6gui6, libqt6widgets6")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/fallback-depends CONTENT "${_quor_depends}\n")
find_program(QUOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(QUOR_DPKG_SHLIBDEPS)
if(QUOR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libpq and libpcap are loaded when a record server is named or a capture made, so
  # dpkg-shlibdeps does not see them; CPack adds what it finds to this.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, libpcap0.8")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_quor_depends}")
endif()

# postinst and postrm apply a changed rule to a handset that is already plugged in.
foreach(_script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/udev-reload.sh.in ${PROJECT_BINARY_DIR}/packaging/debian/${_script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/postinst
                                       ${PROJECT_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
