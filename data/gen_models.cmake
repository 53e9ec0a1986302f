# The default models: the start gate's bar and the statues, each with its
# texture and collision shape, at the archive's root ("@startgate.qd" ...).
set(RV_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding DejaVuSans-Bold.ttf")
set(rv_model_files
    startgate.qd startgate.ppm startgate.shp
    haybale.qd haybale.png haybale_norm.png haybale.shp
    tyrestack.qd tyrestack.png tyrestack_norm.png tyrestack.shp
    tree.qd tree_lod6.qd tree.png tree.shp
    banner.qd banner.png banner.shp)
set(rv_model_outputs "")
foreach(f ${rv_model_files})
  list(APPEND rv_model_outputs ${RV_STAGE_DIR}/${f})
endforeach()
add_custom_command(OUTPUT ${rv_model_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RV_STAGE_DIR}
  # The data layer indexes its folders on first use: point it at the stage.
  COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${RV_STAGE_DIR}
          $<TARGET_FILE:rv_modelgen> ${RV_FONT_DIR} ${RV_STAGE_DIR}
  DEPENDS rv_modelgen ${RV_FONT_DIR}/DejaVuSans-Bold.ttf ${RV_FONT_DIR}/DejaVuSans.ttf
  COMMENT "Building the default models"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${rv_model_outputs})
