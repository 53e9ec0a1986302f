# The bikes and riders at the archive's root: every model prefix's six part
# models and its skins, the wheels, the helmet and the rider's skinned models.
set(bike_files)
foreach(p crf450 kx450f rmz450 yz450f 450sxf 350sxf 250sx cr250 kx250 rm250 yz250
          crf250 kx250f rmz250 yz250f cr125 kx125 rm125 yz125 125sx)
  foreach(part frame fork_upper fork_lower swingarm side_plates front_plate)
    list(APPEND bike_files ${p}_${part}.qd)
  endforeach()
  list(APPEND bike_files ${p}.png ${p}-alt1.png ${p}-alt2.png)
endforeach()
foreach(part frame fork_upper fork_lower swingarm side_plates front_plate)
  list(APPEND bike_files crf450_${part}-works.qd)
endforeach()
list(APPEND bike_files yz250f_se.png yz250f_se-alt1.png yz250f_se-alt2.png kx450f.png.info crf450-works-1.png crf450_norm.png crf450_spec.png
     front_wheel.qd rear_wheel.qd wheels.png wheels-alt1.png wheels-alt2.png
     rider_head.qd rider_head.png rider_head-alt1.png rider_head-alt2.png rider_head-alt3.png
     rider_body.qd rider_body_fp.qd rider_plate.qd
     rider_body.png rider_body-alt1.png rider_body-alt2.png rider_body-alt3.png)
# Every model has a coarser level "_lod5" (drawn from 32 ft).
set(bike_lods)
foreach(f ${bike_files})
  if(f MATCHES "\\.qd$")
    string(REGEX REPLACE "\\.qd$" "_lod5.qd" lod ${f})
    list(APPEND bike_lods ${lod})
  endif()
endforeach()
list(APPEND bike_files ${bike_lods})
rv_stage_data(FOLDER ${RV_STAGE_DIR}
  FILES ${bike_files}
  TOOL rv_bikegen ARGS ${RV_STAGE_DIR}
  COMMENT "Building the bike and rider models")
