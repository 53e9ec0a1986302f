# rv_trackgen: a track folder's ground from a track design (data/tracks/).
# rv_trackview: pictures of a track folder's heights and tile map.
add_library(rv_track_design STATIC
  ${CMAKE_SOURCE_DIR}/tools/track_design.cpp
  ${CMAKE_SOURCE_DIR}/tools/trackgen_textures.cpp)
target_include_directories(rv_track_design PUBLIC ${CMAKE_SOURCE_DIR})

add_executable(rv_trackgen ${CMAKE_SOURCE_DIR}/tools/rv_trackgen.cpp)
target_link_libraries(rv_trackgen PRIVATE rv_track_design track)

add_executable(rv_trackview ${CMAKE_SOURCE_DIR}/tools/rv_trackview.cpp)
target_link_libraries(rv_trackview PRIVATE bike)

# The generator's own test runs the built tool; the test target is made
# after the tool fragments, so the dependency is added at the end.
function(rv_trackgen_test_dependency)
  if(TARGET track_test_trackgen)
    add_dependencies(track_test_trackgen rv_trackgen)
  endif()
  if(TARGET track_test_ground_warnings)
    add_dependencies(track_test_ground_warnings rv_trackview)
  endif()
  if(TARGET track_test_track_messages)
    add_dependencies(track_test_track_messages rv_trackview rutvane)
  endif()
endfunction()
cmake_language(DEFER CALL rv_trackgen_test_dependency)
