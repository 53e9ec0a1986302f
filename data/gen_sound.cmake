# The five class default engine sounds at the archive's root
# ("@default250f.braap" ...), their tables and samples under "sounds/".
set(rv_sound_files "")
foreach(cls 50 125 250 250f 450f)
  list(APPEND rv_sound_files default${cls}.braap sounds/default${cls}.tab)
  foreach(row 0 1 2 3 4)
    foreach(col 0 1)
      list(APPEND rv_sound_files sounds/default${cls}_r${row}_c${col}.raw)
    endforeach()
  endforeach()
endforeach()
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES ${rv_sound_files}
  TOOL rv_soundgen ARGS ${RV_STAGE_DIR}
  COMMENT "Synthesising the default engine sounds")
