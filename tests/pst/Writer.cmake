# Tests of the writer.
orva_add_test(orva_pst_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PstWriterTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PstTestUtil.cpp
  LIBS orva_pst)
target_compile_definitions(orva_pst_writer_tests PRIVATE ORVA_PST_TESTDATA_DIR="${CMAKE_CURRENT_LIST_DIR}/../data")
target_compile_definitions(orva_pst_writer_tests PRIVATE ORVA_PST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/../..")
