# The default fonts, rendered at build time from DejaVu.
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES font.png numbers.png numbers-condensed.png
  TOOL rv_fontgen ARGS ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSansCondensed-Bold.ttf
  COMMENT "Rendering the bitmap fonts")
