# One data tool run that writes files into the base archive's stage:
#   rv_stage_data(FOLDER dir FILES names... TOOL target ARGS args...
#                 DEPENDS extra... COMMENT text [OUTPUTS_VAR var])
# The files are dir/name. The tool sees the stage as its only data folder
# (RV_HOME is the stage, the user's folder an empty one), so a user's own
# loose files never change what the build makes. The outputs join the
# RV_DATA_OUTPUTS global property that the archive packing depends on.
function(rv_stage_data)
  cmake_parse_arguments(A "" "FOLDER;TOOL;COMMENT;OUTPUTS_VAR" "FILES;ARGS;DEPENDS" ${ARGN})
  list(TRANSFORM A_FILES PREPEND ${A_FOLDER}/ OUTPUT_VARIABLE outputs)
  set(no_user ${CMAKE_BINARY_DIR}/generated/no-user-data)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_FOLDER} ${no_user}
    COMMAND ${CMAKE_COMMAND} -E env RV_HOME=${RV_STAGE_DIR} XDG_DATA_HOME=${no_user}
            $<TARGET_FILE:${A_TOOL}> ${A_ARGS}
    DEPENDS ${A_TOOL} ${A_DEPENDS}
    COMMENT ${A_COMMENT}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY RV_DATA_OUTPUTS ${outputs})
  if(A_OUTPUTS_VAR)
    set(${A_OUTPUTS_VAR} ${outputs} PARENT_SCOPE)
  endif()
endfunction()

# Where the tools that draw text find DejaVu (fonts-dejavu-core).
set(RV_FONT_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Folder holding the DejaVu fonts")
