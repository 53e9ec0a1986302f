# rv_modelgen: the default models (start gate and statues) with their
# textures and collision shapes, written by the data build.
find_package(Freetype REQUIRED)
add_executable(rv_modelgen ${CMAKE_SOURCE_DIR}/tools/rv_modelgen.cpp)
target_link_libraries(rv_modelgen PRIVATE foundation Freetype::Freetype)
