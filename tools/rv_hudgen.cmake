# rv_hudgen: draws the HUD images (tach.png, shifter.png, pitboard.png) and
# the title picture (title.ppm).
find_package(Freetype REQUIRED)
add_executable(rv_hudgen ${CMAKE_SOURCE_DIR}/tools/rv_hudgen.cpp)
target_link_libraries(rv_hudgen PRIVATE foundation Freetype::Freetype)
