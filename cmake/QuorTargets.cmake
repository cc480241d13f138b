# Project code is strict; generated sources (flex, bison) get their own, quieter flags.
set(QUOR_WARNINGS -Wall -Wextra -Werror)
# Test code builds byte vectors inline all the time, where g++ 12 at -O2 reports
# array-bounds/stringop false positives from inside libstdc++; the sanitizer runs cover
# the real thing there.
set(QUOR_TEST_WARNINGS ${QUOR_WARNINGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUOR_TEST_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# quor_core_library(<name> DIR <dir> [EXCLUDE <regex>] [DEPS ...])
# One static library per core folder, from every .cpp in it, so that a change in one folder
# never breaks the build of another folder's tests.
function(quor_core_library name)
  cmake_parse_arguments(ARG "" "DIR;EXCLUDE" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(ARG_EXCLUDE AND _sources)
    list(FILTER _sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT _sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUOR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# quor_test(<name> DIR <dir> [LABELS ...] [DEPS ...])
# One GoogleTest program per test folder; every TEST becomes a CTest case.
function(quor_test name)
  cmake_parse_arguments(ARG "" "DIR" "LABELS;DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_compile_options(${name} PRIVATE ${QUOR_TEST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # One label per program: discovered tests' properties travel as a flat list, so a second
  # label would be lost. "engine" marks the threaded ones; the sanitizer runs select by regex.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120)
endfunction()
