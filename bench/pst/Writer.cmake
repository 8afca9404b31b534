# bench_pst_writer: messages per second into one folder at 1,000, 10,000
# and 100,000 messages, the per-item cost ratio and the file size per message.
add_executable(bench_pst_writer ${CMAKE_CURRENT_LIST_DIR}/PstWriterBench.cpp)
target_link_libraries(bench_pst_writer PRIVATE orva_pst)
