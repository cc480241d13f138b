# Checks of what `cmake --install` and the Debian package deliver (label "packaging").
# packaging.install installs the build into a scratch prefix; the checks of the installed files
# need it (CTest fixture). packaging.debian_package builds its own .deb into its own folder.
# Everything runs from the built tree as it is: nothing here rebuilds, so it may run beside the
# other tests.
set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(_prefix ${_scratch}/prefix)
set(_installed ${CMAKE_CURRENT_SOURCE_DIR}/packaging/installed_files.sh)

add_test(NAME packaging.install COMMAND bash ${_installed} install ${PROJECT_BINARY_DIR} ${_prefix})
set_tests_properties(packaging.install PROPERTIES FIXTURES_SETUP quor_installed RESOURCE_LOCK quor_install_manifest)

foreach(_check desktop metainfo man docs)
  add_test(NAME packaging.${_check} COMMAND bash ${_installed} ${_check} ${_prefix})
  set_tests_properties(packaging.${_check} PROPERTIES FIXTURES_REQUIRED quor_installed SKIP_RETURN_CODE 77)
endforeach()

# cpack installs into its own staging folder but, like cmake --install, writes the build's
# install manifests.
add_test(NAME packaging.debian_package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian_package.sh
                 ${PROJECT_BINARY_DIR} ${_scratch}/deb ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                 $<TARGET_EXISTS:quordownloader>)
set_tests_properties(packaging.debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK quor_install_manifest
                                                         FIXTURES_SETUP quor_debian_package)

# The package installed and purged in a throw-away copy of this system (root only).
add_test(NAME packaging.debian_install
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian_install.sh ${_scratch}/deb/out ${_scratch}/system
                 $<TARGET_EXISTS:quordownloader>)
set_tests_properties(packaging.debian_install PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                                                         FIXTURES_REQUIRED quor_debian_package)

# The C++ checks: the udev rule against the ids the programs are built with, and the settings
# location of a program installed into a read-only folder (the probe stands in for it).
add_executable(quor_settings_path_probe ${CMAKE_CURRENT_SOURCE_DIR}/packaging/probe/SettingsPathProbe.cpp)
target_compile_options(quor_settings_path_probe PRIVATE ${QUOR_TEST_WARNINGS})
target_link_libraries(quor_settings_path_probe PRIVATE quor_settings)

file(GLOB _packaging_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/*.cpp)
add_executable(test_packaging ${_packaging_tests})
target_compile_options(test_packaging PRIVATE ${QUOR_TEST_WARNINGS})
target_link_libraries(test_packaging PRIVATE quor_link quor_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(test_packaging PRIVATE
                           QUOR_SETTINGS_PATH_PROBE="$<TARGET_FILE:quor_settings_path_probe>")
add_dependencies(test_packaging quor_settings_path_probe)
gtest_discover_tests(test_packaging DISCOVERY_MODE PRE_TEST
                     PROPERTIES LABELS packaging TIMEOUT 120 FIXTURES_REQUIRED quor_installed
                                ENVIRONMENT QUOR_INSTALL_PREFIX=${_prefix})

set_tests_properties(packaging.install packaging.desktop packaging.metainfo packaging.man packaging.docs
                     packaging.debian_package packaging.debian_install PROPERTIES LABELS packaging)
