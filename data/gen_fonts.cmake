# The default fonts, rendered at build time from DejaVu (fonts-dejavu-core).
set(RV_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding DejaVuSans-Bold.ttf")
set(rv_font_outputs ${RV_STAGE_DIR}/font.png ${RV_STAGE_DIR}/numbers.png
    ${RV_STAGE_DIR}/numbers-condensed.png)
add_custom_command(OUTPUT ${rv_font_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RV_STAGE_DIR}
  # The data layer indexes its folders on first use: point it at the stage,
  # not at the build tree the tool runs from.
  COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${RV_STAGE_DIR}
          $<TARGET_FILE:rv_fontgen> ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS rv_fontgen ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSansCondensed-Bold.ttf
  COMMENT "Rendering the bitmap fonts"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${rv_font_outputs})
