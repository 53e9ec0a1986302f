# The default track's objects: rv_trackobjects reads the course from the
# design and the objects from hollowcrest.objects, stands them on the
# ground rv_trackgen made, and writes them into the same folder.
set(RV_HOLLOWCREST_OBJECTS ${CMAKE_SOURCE_DIR}/data/tracks/hollowcrest.objects)
set(rv_hollowcrest_object_files
    timing_gates statues billboards flaggers lighting decals map.png
    tree-sprite.png crowd.png finish-line.png skid-marks.png
    flare-glow.png flare-ring.png flare-disc.png
    marshal-start-board.png marshal-start-turned.png marshal-start-down.png marshal-start-aside.png
    marshal-start-walk.seq marshal-finish-stand.png marshal-finish-crossed.png
    marshal-finish-white.seq marshal-finish-chequered.seq
    marshal-yellow.png marshal-yellow-wave.seq)
foreach(seq marshal-start-walk marshal-finish-white marshal-finish-chequered marshal-yellow-wave)
  foreach(k 0 1 2 3)
    list(APPEND rv_hollowcrest_object_files ${seq}-${k}.png)
  endforeach()
endforeach()
# The ground is read as "@hollowcrest" from the stage, and from nowhere else.
rv_stage_data(FOLDER ${RV_HOLLOWCREST_DIR} FILES ${rv_hollowcrest_object_files}
  TOOL rv_trackobjects ARGS ${RV_HOLLOWCREST_DESIGN} ${RV_HOLLOWCREST_OBJECTS} ${RV_HOLLOWCREST_DIR}
  DEPENDS ${RV_HOLLOWCREST_DESIGN} ${RV_HOLLOWCREST_OBJECTS} ${rv_hollowcrest_outputs}
  COMMENT "Placing the objects of hollowcrest")
