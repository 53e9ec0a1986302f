# Racing lines made by rv_linesgen once a track's ground and timing gates
# exist: the default track's go into the stage (and the base archive); the
# test track's, with its timing gates, into the build's test data, seen by
# the tests as the user's folder over tests/track/data.
set(rv_lines_files lines_novice lines_amateur lines_expert)

rv_stage_data(FOLDER ${RV_STAGE_DIR}/hollowcrest FILES ${rv_lines_files}
  TOOL rv_linesgen ARGS ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design ${RV_STAGE_DIR}/hollowcrest
  DEPENDS ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design ${RV_STAGE_DIR}/hollowcrest/timing_gates
          ${RV_STAGE_DIR}/hollowcrest/terrain.hf ${RV_STAGE_DIR}/hollowcrest/tilemap
          ${RV_STAGE_DIR}/hollowcrest/tileinfo
  COMMENT "Making the racing lines of hollowcrest")

set(RV_TEST_USER_DATA ${CMAKE_BINARY_DIR}/testdata)
# Not game data for the program run from the build folder.
file(WRITE ${RV_TEST_USER_DATA}/.nodata "")
set(rv_t7_dir ${RV_TEST_USER_DATA}/Rutvane/testtrack7)
set(rv_t7_course ${CMAKE_SOURCE_DIR}/tests/autopilot/data/testtrack7.course)
set(rv_t7_objects ${CMAKE_SOURCE_DIR}/tests/autopilot/data/testtrack7.objects)
set(rv_t7_home ${CMAKE_SOURCE_DIR}/tests/track/data)
add_custom_command(OUTPUT ${rv_t7_dir}/timing_gates
  COMMAND ${CMAKE_COMMAND} -E make_directory ${rv_t7_dir}
  COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${rv_t7_home} XDG_DATA_HOME=${RV_TEST_USER_DATA}
          $<TARGET_FILE:rv_trackobjects> ${rv_t7_course} ${rv_t7_objects} ${rv_t7_dir}
  DEPENDS rv_trackobjects ${rv_t7_course} ${rv_t7_objects}
  COMMENT "Placing the timing gates of the test track"
  VERBATIM)
list(TRANSFORM rv_lines_files PREPEND ${rv_t7_dir}/ OUTPUT_VARIABLE rv_t7_lines)
add_custom_command(OUTPUT ${rv_t7_lines}
  COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${rv_t7_home} XDG_DATA_HOME=${RV_TEST_USER_DATA}
          $<TARGET_FILE:rv_linesgen> ${rv_t7_course} ${rv_t7_dir}
  DEPENDS rv_linesgen ${rv_t7_course} ${rv_t7_dir}/timing_gates
  COMMENT "Making the racing lines of the test track"
  VERBATIM)
add_custom_target(rv_test_track_lines ALL DEPENDS ${rv_t7_lines})

# The tests that read the generated lines wait for them.
function(rv_lines_test_dependency)
  foreach(t autopilot_test_shipped_lines)
    if(TARGET ${t})
      add_dependencies(${t} rv_test_track_lines)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL rv_lines_test_dependency)
