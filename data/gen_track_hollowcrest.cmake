# The default track's ground: rv_trackgen makes the "hollowcrest" folder
# from its design. Other fragments add the track's objects to the same folder.
set(RV_HOLLOWCREST_DIR ${RV_STAGE_DIR}/hollowcrest)
set(RV_HOLLOWCREST_DESIGN ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design)
set(rv_hollowcrest_files terrain.hf terrain.png tilemap tileinfo shadingx2.ppm shadows.pgm desc
    dirt.png grass.png dirt-alt1.png mud.png)
foreach(mask 0001 0010 0011 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 1110)
  list(APPEND rv_hollowcrest_files dirt-grass-${mask}.png)
endforeach()
rv_stage_data(FOLDER ${RV_HOLLOWCREST_DIR} FILES ${rv_hollowcrest_files}
  TOOL rv_trackgen ARGS ${RV_HOLLOWCREST_DESIGN} ${RV_HOLLOWCREST_DIR}
  DEPENDS ${RV_HOLLOWCREST_DESIGN}
  COMMENT "Making the ground of hollowcrest"
  OUTPUTS_VAR rv_hollowcrest_outputs)
add_custom_target(rv_track_hollowcrest DEPENDS ${rv_hollowcrest_outputs})
