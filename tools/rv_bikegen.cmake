# rv_bikegen: the bikes' and riders' models and textures, written by the
# data build (it reads the bike types' points, so it links the bike layer).
find_package(Freetype REQUIRED)
add_executable(rv_bikegen ${CMAKE_SOURCE_DIR}/tools/rv_bikegen.cpp)
target_link_libraries(rv_bikegen PRIVATE bike Freetype::Freetype)
