# The writer: creating and changing personal folders files.
target_sources(orva_pst PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PagedBTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NdbWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LtpWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PstWriter.cpp
)

# orva-pst create FILE: the command lives beside the tool's main.
target_sources(orva-pst PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tool/CreateCommand.cpp)
# A new store is named as the MAPI provider names new stores.
target_link_libraries(orva-pst PRIVATE orva_mapi_headers)
