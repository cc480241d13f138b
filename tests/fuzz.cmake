# Fuzzing. The harnesses (tests/fuzz/harnesses) are plain functions: every build replays their
# corpora and past findings through them as the test program test_fuzz; with -DQUOR_FUZZ=ON
# (clang) each also gets a libFuzzer program fuzz_<harness>, which scripts/fuzz.sh runs.
file(GLOB _fuzz_harnesses CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/harnesses/*.cpp)
add_library(quor_fuzz_harnesses STATIC ${_fuzz_harnesses})
target_include_directories(quor_fuzz_harnesses PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/harnesses)
target_compile_options(quor_fuzz_harnesses PRIVATE ${QUOR_TEST_WARNINGS})
target_link_libraries(quor_fuzz_harnesses PUBLIC quor_test_jobs)

quor_test(test_fuzz DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz LABELS core DEPS quor_fuzz_harnesses)

if(QUOR_FUZZ)
  foreach(_harness param_compiler packed_image customization_file settings_ini flash_info handset_job)
    add_executable(fuzz_${_harness} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/entry/FuzzEntry.cpp)
    target_compile_definitions(fuzz_${_harness} PRIVATE QUOR_FUZZ_HARNESS="${_harness}")
    target_compile_options(fuzz_${_harness} PRIVATE ${QUOR_TEST_WARNINGS})
    target_link_libraries(fuzz_${_harness} PRIVATE quor_fuzz_harnesses)
    target_link_options(fuzz_${_harness} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
