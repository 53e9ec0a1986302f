# saf_pack: packs folders and file lists into a ".saf" data archive.
add_executable(saf_pack ${CMAKE_CURRENT_LIST_DIR}/saf_pack.cpp)
target_link_libraries(saf_pack PRIVATE ZLIB::ZLIB)
