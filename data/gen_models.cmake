# The default models: the start gate's bar and the statues, each with its
# texture and collision shape, at the archive's root ("@startgate.qd" ...).
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES startgate.qd startgate.ppm startgate.shp
        haybale.qd haybale.png haybale_norm.png haybale.shp
        tyrestack.qd tyrestack.png tyrestack_norm.png tyrestack.shp
        tree.qd tree_lod6.qd tree.png tree.shp
        banner.qd banner.png banner.shp
  TOOL rv_modelgen ARGS ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSans.ttf
  COMMENT "Building the default models")
