# Qt Test programs of the desktop program. Each folder's test classes register themselves and
# run from one shared main (pages/GuiTestMain.cpp); they run on the offscreen platform.
function(quor_gui_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  list(APPEND _sources ${CMAKE_CURRENT_SOURCE_DIR}/pages/GuiTestMain.cpp)
  list(REMOVE_DUPLICATES _sources)
  add_executable(${name} ${_sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_compile_options(${name} PRIVATE ${QUOR_TEST_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quor_test_jobs Qt6::Test Qt6::Widgets)
  add_test(NAME ${name} COMMAND ${name})
  # The desktop program keeps job records in the user's data folder; the tests' go to the build.
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 300 ENVIRONMENT
                       "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/gui-data")
endfunction()

quor_gui_test(test_pages DIR ${CMAKE_CURRENT_SOURCE_DIR}/pages DEPS quor_pages)
quor_gui_test(test_app DIR ${CMAKE_CURRENT_SOURCE_DIR}/app DEPS quor_app)

# The documentation's screenshot tour (scripts/screenshot.sh): the desktop program with the tour
# driving its window. Test tooling, never installed.
add_executable(quor-screenshot-tour ${CMAKE_CURRENT_SOURCE_DIR}/app/screenshots/main.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/app/screenshots/ScreenshotTour.cpp)
set_target_properties(quor-screenshot-tour PROPERTIES AUTOMOC ON)
target_compile_options(quor-screenshot-tour PRIVATE ${QUOR_WARNINGS})
target_link_libraries(quor-screenshot-tour PRIVATE quor_app)
# The window's title comes from the version block, as the shipped program's does.
quor_embed_version(quor-screenshot-tour)
