# rv_soundgen: the default engine sounds (engine files, sound tables and
# their samples), written by the data build.
add_executable(rv_soundgen ${CMAKE_CURRENT_LIST_DIR}/rv_soundgen.cpp)
# rv_soundrender: an engine sound rendered to a WAV file, for listening.
add_executable(rv_soundrender ${CMAKE_CURRENT_LIST_DIR}/rv_soundrender.cpp)
target_link_libraries(rv_soundrender PRIVATE presentation)
# Built with the data, so the tests that listen through it find it.
add_dependencies(rv_soundgen rv_soundrender)
