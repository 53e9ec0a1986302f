# The HUD and title images, drawn at build time.
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES tach.png shifter.png pitboard.png title.ppm
  TOOL rv_hudgen ARGS ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSans.ttf
  COMMENT "Drawing the HUD and title images")
