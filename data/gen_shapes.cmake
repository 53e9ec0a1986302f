# The bike's seven collision shapes, made by rv_shapegen into the stage (data
# names "@generic_frame.shp" and so on, at the archive's root).
set(rv_shape_files generic_frame.shp generic_fork_upper.shp generic_fork_lower.shp
    generic_swingarm.shp front_wheel.shp rear_wheel.shp generic_rider.shp)
set(rv_shape_outputs "")
foreach(f ${rv_shape_files})
  list(APPEND rv_shape_outputs ${RV_STAGE_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${rv_shape_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RV_STAGE_DIR}
  COMMAND rv_shapegen ${RV_STAGE_DIR}
  DEPENDS rv_shapegen
  COMMENT "Writing the bike collision shapes"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${rv_shape_outputs})
