# The libusb bus end to end: test_usb runs the real LibusbBus and TargetLink against handsets
# on a USB bus that umockdev emulates (tests/support/usb). Every case runs under umockdev's
# preload library, which must be in the process from its start: CTest starts each case through
# umockdev-wrapper. Without umockdev a placeholder that reports "skipped" is registered, so the
# missing tier shows in the results instead of passing unseen.
pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

if(NOT UMOCKDEV_FOUND OR NOT UMOCKDEV_WRAPPER)
  add_test(NAME test_usb.EmulatedBusUnavailable
           COMMAND ${CMAKE_COMMAND} -E echo "umockdev (libumockdev-dev, umockdev-wrapper) is missing: emulated USB tests not built")
  set_tests_properties(test_usb.EmulatedBusUnavailable PROPERTIES
                       SKIP_REGULAR_EXPRESSION "emulated USB tests not built" LABELS core)
  return()
endif()

# ThreadSanitizer cannot see the synchronisation inside uninstrumented GLib, umockdev and
# libusb and reports their threads as races; this tier runs in the plain and the ASan builds.
if(QUOR_SANITIZE MATCHES "thread")
  return()
endif()

file(GLOB _usb_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/usb/*.cpp)
add_library(quor_test_usb STATIC ${_usb_support})
target_compile_options(quor_test_usb PRIVATE ${QUOR_TEST_WARNINGS})
target_link_libraries(quor_test_usb PUBLIC quor_test_jobs PkgConfig::UMOCKDEV)

file(GLOB _usb_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/usb/*.cpp)
if(NOT _usb_tests)
  return()
endif()
# Some cases run quordl itself on the emulated bus, as a child process that inherits the preload.
add_executable(test_usb ${_usb_tests} ${CMAKE_CURRENT_SOURCE_DIR}/cli/ChildProcess.cpp
                        ${CMAKE_CURRENT_SOURCE_DIR}/cli/JsonLine.cpp)
target_compile_options(test_usb PRIVATE ${QUOR_TEST_WARNINGS})
target_link_libraries(test_usb PRIVATE quor_test_usb quor_cli GTest::gtest GTest::gmock GTest::gtest_main)
add_dependencies(test_usb quordl)
target_compile_definitions(test_usb PRIVATE QUORDL_PATH="$<TARGET_FILE:quordl>")
if(QUOR_TCPDUMP)
  target_compile_definitions(test_usb PRIVATE QUOR_TCPDUMP_PATH="${QUOR_TCPDUMP}")
endif()

# gtest_discover_tests starts the program (listing and every case) through this command.
set_property(TARGET test_usb PROPERTY CROSSCOMPILING_EMULATOR ${UMOCKDEV_WRAPPER})
# Clean under AddressSanitizer and UBSan with the preload (see usb/SanitizerOptions.cpp).
gtest_discover_tests(test_usb DISCOVERY_MODE PRE_TEST PROPERTIES LABELS core TIMEOUT 120)
