# The base archive zzzz.saf, packed beside the executable from the loose
# sources in data/base/ and the files the data/gen_*.cmake fragments stage
# under RV_STAGE_DIR. The RIPEMD-160 digest of its first MiB is compiled into
# the program: the start-up data check accepts only this archive.
set(RV_BASE_ARCHIVE ${CMAKE_BINARY_DIR}/zzzz.saf)
set(RV_BASE_DIGEST_CPP ${CMAKE_BINARY_DIR}/generated/base_archive_digest.cpp)
set(RV_BASE_DIGEST_TXT ${CMAKE_BINARY_DIR}/generated/base_archive_digest.txt)

file(GLOB_RECURSE rv_base_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/base/*)
get_property(rv_staged GLOBAL PROPERTY RV_DATA_OUTPUTS)
list(REMOVE_DUPLICATES rv_staged)
# Written only when the list changes, so configuring alone repacks nothing.
set(rv_stage_list ${CMAKE_BINARY_DIR}/generated/stage_files.txt)
list(JOIN rv_staged "\n" rv_stage_text)
file(GENERATE OUTPUT ${rv_stage_list} CONTENT "${rv_stage_text}\n")

add_custom_command(OUTPUT ${RV_BASE_ARCHIVE}
  COMMAND saf_pack ${RV_BASE_ARCHIVE}
          --tree ${CMAKE_SOURCE_DIR}/data/base
          --files ${RV_STAGE_DIR} ${rv_stage_list}
  DEPENDS saf_pack ${rv_base_sources} ${rv_staged} ${rv_stage_list}
  COMMENT "Packing the base archive zzzz.saf"
  VERBATIM)

add_custom_command(OUTPUT ${RV_BASE_DIGEST_CPP} ${RV_BASE_DIGEST_TXT}
  COMMAND ${CMAKE_COMMAND} -DDIGEST_TOOL=$<TARGET_FILE:rv_digest> -DARCHIVE=${RV_BASE_ARCHIVE}
          -DOUT_CPP=${RV_BASE_DIGEST_CPP} -DOUT_TXT=${RV_BASE_DIGEST_TXT}
          -P ${CMAKE_SOURCE_DIR}/data/base_digest.cmake
  DEPENDS rv_digest ${RV_BASE_ARCHIVE} ${CMAKE_SOURCE_DIR}/data/base_digest.cmake
  COMMENT "Digest of the base archive's first MiB"
  VERBATIM)

add_custom_target(rv_base_archive ALL DEPENDS ${RV_BASE_ARCHIVE} ${RV_BASE_DIGEST_CPP} ${RV_BASE_DIGEST_TXT})

# The digest as an object linked straight into the executables that need it
# (a static library member would never be pulled in): it sets the expected
# digest before main runs.
add_library(rv_base_digest OBJECT ${RV_BASE_DIGEST_CPP})
target_include_directories(rv_base_digest PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(rv_base_digest rv_base_archive)

set(RV_INSTALL_DIR lib/rutvane CACHE STRING
  "Folder under the install prefix that holds rutvane and zzzz.saf (bin/rutvane links to it)")

# The executable and the tests are made after this file: attach the digest
# and the install rules once they exist. Tests not linked with it can read
# the hex digest from generated/base_archive_digest.txt.
function(rv_attach_base_archive)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    if(t STREQUAL "rutvane" OR t MATCHES "^game_(app_|race_|replay_|series_|settings_|menus_)?test_" OR t STREQUAL "game_net_test_rider_history" OR t STREQUAL "foundation_test_data_check" OR t STREQUAL "rv_trackview")
      target_link_libraries(${t} PRIVATE rv_base_digest)
    endif()
  endforeach()
  if(TARGET rutvane)
    # The game finds its data in its own folder, so both go to one folder;
    # /proc/self/exe sees through the bin/ link.
    install(TARGETS rutvane RUNTIME DESTINATION ${RV_INSTALL_DIR})
    if(TARGET rutvane-server)
      install(TARGETS rutvane-server RUNTIME DESTINATION ${RV_INSTALL_DIR})
    endif()
    install(FILES ${RV_BASE_ARCHIVE} DESTINATION ${RV_INSTALL_DIR})
    install(CODE "
      set(rv_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      file(MAKE_DIRECTORY \"\${rv_root}/bin\")
      file(RELATIVE_PATH rv_rel \"\${rv_root}/bin\" \"\${rv_root}/${RV_INSTALL_DIR}/rutvane\")
      file(REMOVE \"\${rv_root}/bin/rutvane\")
      file(CREATE_LINK \"\${rv_rel}\" \"\${rv_root}/bin/rutvane\" SYMBOLIC)
      message(STATUS \"Linking: \${rv_root}/bin/rutvane -> \${rv_rel}\")
      file(RELATIVE_PATH rv_rel \"\${rv_root}/bin\" \"\${rv_root}/${RV_INSTALL_DIR}/rutvane-server\")
      file(REMOVE \"\${rv_root}/bin/rutvane-server\")
      file(CREATE_LINK \"\${rv_rel}\" \"\${rv_root}/bin/rutvane-server\" SYMBOLIC)")
  endif()
endfunction()
cmake_language(DEFER CALL rv_attach_base_archive)
