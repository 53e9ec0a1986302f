# rv_linesgen: a track's racing lines ("lines_novice", "lines_amateur",
# "lines_expert") from its design's course, its ground and timing gates.
add_executable(rv_linesgen ${CMAKE_SOURCE_DIR}/tools/rv_linesgen.cpp ${CMAKE_SOURCE_DIR}/tools/linesgen_course.cpp)
target_link_libraries(rv_linesgen PRIVATE rv_track_design autopilot)
