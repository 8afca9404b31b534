# Helpers shared by the layer folders.

# orva_add_test(NAME SOURCES... LIBS ...): one GoogleTest program, registered
# with ctest test by test. Tests run from the build's bin/ folder so that
# Languages/ and the provider library are found as beside the program. Each
# test carries its layer (the folder under tests/) as label: ctest -L pst.
function(orva_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_dependencies(${name} orva_languages)
  file(RELATIVE_PATH layer ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${layer}")
  # tests_<layer> builds a layer's test programs alone.
  if(NOT TARGET tests_${layer})
    add_custom_target(tests_${layer})
  endif()
  add_dependencies(tests_${layer} ${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORVA_TESTDATA_DIR=${CMAKE_SOURCE_DIR}/tests/data" LABELS ${layer})
endfunction()
