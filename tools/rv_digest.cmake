# rv_digest: the RIPEMD-160 digest of a file (or of its first N bytes), for
# the data build and for checking archives by hand.
add_executable(rv_digest ${CMAKE_SOURCE_DIR}/tools/rv_digest.cpp)
target_link_libraries(rv_digest PRIVATE foundation)

# The digest tool's own test runs the built tool; the test target is made
# after the tool fragments, so the dependency is added at the end.
function(rv_digest_test_dependency)
  if(TARGET foundation_test_rv_digest)
    add_dependencies(foundation_test_rv_digest rv_digest)
  endif()
endfunction()
cmake_language(DEFER CALL rv_digest_test_dependency)
