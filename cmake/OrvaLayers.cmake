# Helpers shared by the layer folders.

# orva_add_test(NAME SOURCES... LIBS ...): one GoogleTest program, registered
# with ctest test by test. Tests run from the build's bin/ folder so that
# Languages/ and the provider library are found as beside the program.
function(orva_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_dependencies(${name} orva_languages)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORVA_TESTDATA_DIR=${CMAKE_SOURCE_DIR}/tests/data")
endfunction()
