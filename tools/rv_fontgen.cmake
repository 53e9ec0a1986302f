# rv_fontgen: renders the bitmap fonts (font.png, numbers.png,
# numbers-condensed.png) from a TrueType font through FreeType.
find_package(Freetype REQUIRED)
add_executable(rv_fontgen ${CMAKE_SOURCE_DIR}/tools/rv_fontgen.cpp)
target_link_libraries(rv_fontgen PRIVATE foundation Freetype::Freetype)
