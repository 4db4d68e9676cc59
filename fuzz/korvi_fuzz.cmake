include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(STATUS "libFuzzer targets need clang; not built with ${CMAKE_CXX_COMPILER_ID}")
  # The target still exists (outside "all") so that a target's own CMakeLists may add to it.
  function(korvi_fuzz_target name source)
    add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${source})
  endfunction()
  return()
endif()

# The code under test needs coverage instrumentation and the sanitizers too, not only the harness.
# Only fuzz trees (KORVI_BUILD_FUZZ=ON, clang) come here.
set(KORVI_FUZZ_FLAGS -O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
foreach(lib korvi_nodes korvi_app korvi_sysproxy korvi_platform)
  target_compile_options(${lib} PRIVATE ${KORVI_FUZZ_FLAGS})
endforeach()

# korvi_fuzz_target(NAME SOURCE): an executable fuzz_NAME over the link readers.
function(korvi_fuzz_target name source)
  add_executable(fuzz_${name} ${source} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(fuzz_${name} PRIVATE korvi_nodes)
  target_compile_options(fuzz_${name} PRIVATE -O1 -gline-tables-only -fsanitize=fuzzer,address,undefined
                                                 -fno-omit-frame-pointer)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  korvi_target_options(fuzz_${name})
endfunction()
