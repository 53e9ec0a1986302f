# The bike's seven collision shapes at the archive's root ("@generic_frame.shp" ...).
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES generic_frame.shp generic_fork_upper.shp generic_fork_lower.shp
        generic_swingarm.shp front_wheel.shp rear_wheel.shp generic_rider.shp
  TOOL rv_shapegen ARGS ${RV_STAGE_DIR}
  COMMENT "Writing the bike collision shapes")
