# rv_shapegen: the bike's collision shapes (".shp"), written by the data build.
add_executable(rv_shapegen ${CMAKE_CURRENT_LIST_DIR}/rv_shapegen.cpp)
