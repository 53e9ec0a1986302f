# rv_trackobjects: a track folder's objects (gates, statues, billboards,
# marshals, lighting, decals, map) from its design and objects files.
# rv_skygen: the sky faces, the environment map and the roost sprite.
find_package(Freetype REQUIRED)
add_executable(rv_trackobjects ${CMAKE_SOURCE_DIR}/tools/rv_trackobjects.cpp)
target_link_libraries(rv_trackobjects PRIVATE rv_track_design track Freetype::Freetype)

add_executable(rv_skygen ${CMAKE_SOURCE_DIR}/tools/rv_skygen.cpp)
target_link_libraries(rv_skygen PRIVATE rv_track_design foundation)
