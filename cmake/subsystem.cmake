# One library per subsystem folder (or group of folders, DIR a b ...),
# from the sources found in them.
function(rv_subsystem name)
  cmake_parse_arguments(A "" "" "DIR;DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${name})
  endif()
  set(srcs "")
  foreach(dir ${A_DIR})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${more})
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# One test executable per tests/<folder>/*.cpp, so a file being written in one
# place never stops the others from building. Tests run the physics on one
# thread (tests of the threads start their own), so many can run at once.
# EXTRA: further test folders whose support files these tests also use.
function(rv_add_tests folder lib)
  cmake_parse_arguments(A "" "" "EXTRA" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/support/*.cpp)
  foreach(extra ${A_EXTRA})
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${extra}/support/*.cpp)
    list(APPEND support ${more})
  endforeach()
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "/" "_" tfolder ${folder})
    set(t ${tfolder}_${base})
    add_executable(${t} ${src} ${support})
    target_link_libraries(${t} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${t} PRIVATE RV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TARGET rv_base_archive)
      add_dependencies(${t} rv_base_archive)
    endif()
    # A test that runs real programs (RV_PROGRAM_TESTS, "target=processes")
    # takes that many of ctest's -j slots, so a parallel run never starts
    # more busy processes than it was given; and those whose games run on
    # the machine's clock (RV_CLOCKED_TESTS) run one at a time, so their
    # programs never starve each other.
    set(programs "")
    foreach(entry ${RV_PROGRAM_TESTS})
      if(entry MATCHES "^${t}=([0-9]+)$")
        set(programs PROCESSORS ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(${t} IN_LIST RV_CLOCKED_TESTS)
      list(APPEND programs RESOURCE_LOCK rv_machine_clock)
    endif()
    gtest_discover_tests(${t} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;RV_THREADS=1"
                 ${programs})
  endforeach()
endfunction()
