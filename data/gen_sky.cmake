# The built-in sky faces, environment map and roost sprite at the archive's
# root ("@sky-n.ppm" ... "@roost.png"); the sun stands where the default
# track's design puts it.
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES sky-n.ppm sky-e.ppm sky-s.ppm sky-w.ppm sky-u.ppm sky-env.ppm roost.png
  TOOL rv_skygen ARGS ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design ${RV_STAGE_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design
  COMMENT "Painting the sky")
