# The HUD and title images, drawn at build time.
set(RV_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding DejaVuSans-Bold.ttf")
set(rv_hud_outputs ${RV_STAGE_DIR}/tach.png ${RV_STAGE_DIR}/shifter.png
    ${RV_STAGE_DIR}/pitboard.png ${RV_STAGE_DIR}/title.ppm)
add_custom_command(OUTPUT ${rv_hud_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RV_STAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${RV_STAGE_DIR}
          $<TARGET_FILE:rv_hudgen> ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS rv_hudgen ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSans.ttf
  COMMENT "Drawing the HUD and title images"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${rv_hud_outputs})
