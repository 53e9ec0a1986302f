# The built-in sky faces, environment map and roost sprite at the archive's
# root ("@sky-n.ppm" ... "@roost.png"); the sun stands where the default
# track's design puts it.
set(rv_sky_files sky-n.ppm sky-e.ppm sky-s.ppm sky-w.ppm sky-u.ppm sky-env.ppm roost.png)
list(TRANSFORM rv_sky_files PREPEND ${RV_STAGE_DIR}/ OUTPUT_VARIABLE rv_sky_outputs)
add_custom_command(OUTPUT ${rv_sky_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RV_STAGE_DIR}
  COMMAND rv_skygen ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design ${RV_STAGE_DIR}
  DEPENDS rv_skygen ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.design
  COMMENT "Painting the sky"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${rv_sky_outputs})
