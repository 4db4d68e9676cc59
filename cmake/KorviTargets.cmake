# Warnings and sanitizers for every target of the project.
function(korvi_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KORVI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O2/-O3 reports -Wrestrict inside <string> for ordinary concatenations (a known
    # false positive of that release); it stays a warning there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
endfunction()

if(KORVI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KORVI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The engine's libraries and korvi-cli also warn about shadowed names and conversions that may
# change a value (signedness alone not: sizes and indices mix freely in this code).
function(korvi_engine_options target)
  korvi_target_options(${target})
  target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wno-sign-conversion)
endfunction()

# Adds every child folder of DIR that has a CMakeLists.txt, so a new tool, test group or benchmark
# needs no edit of a shared file. LINUX_ONLY: the tests there get the label "linux" and the Windows
# build leaves them out (said at configure time).
function(korvi_add_children dir)
  cmake_parse_arguments(C "LINUX_ONLY" "" "" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_SOURCE_DIR}/${dir} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  if(C_LINUX_ONLY)
    set(KORVI_TESTS_LINUX_ONLY ON)
  endif()
  foreach(child ${children})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      if(C_LINUX_ONLY AND WIN32)
        message(STATUS "Windows build leaves out ${dir}/${child} (Linux only)")
        continue()
      endif()
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# korvi_module(NAME dir DEPS ... [EXCLUDE file.cpp ...]): a static library of every .cpp in src/<dir>
# but the excluded ones.
function(korvi_module name dir)
  cmake_parse_arguments(M "" "" "DEPS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  foreach(excluded ${M_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/src/${dir}/${excluded})
  endforeach()
  if(NOT srcs AND NOT M_EXTRA_SOURCES)
    # A folder with no sources yet still gives a linkable library.
    file(WRITE ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp "")
    set(srcs ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
  endif()
  add_library(${name} STATIC ${srcs} ${M_EXTRA_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  korvi_engine_options(${name})
endfunction()

# korvi_test(NAME [LINUX_ONLY] [SOURCES ...] LIBS ... [LABELS ...] [LOCKS ...] [TIMEOUT s]
#            [NOT_UNDER_WINE case... REASON text]): a GoogleTest executable registered with CTest.
# LINUX_ONLY tests are labelled "linux" and not built for Windows; NOT_UNDER_WINE cases are left out
# of the Windows run, said at configure time with their reason.
function(korvi_test name)
  cmake_parse_arguments(T "LINUX_ONLY" "TIMEOUT;REASON" "SOURCES;LIBS;LABELS;LOCKS;NOT_UNDER_WINE" ${ARGN})
  if(T_LINUX_ONLY OR KORVI_TESTS_LINUX_ONLY)
    if(WIN32)
      message(STATUS "Windows build leaves out ${name} (Linux only)")
      return()
    endif()
    list(APPEND T_LABELS linux)
  endif()
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/test_support/private_runtime_dir.cpp)
  # korvi_platform for the per-process runtime folder every test program gets.
  target_link_libraries(${name} PRIVATE ${T_LIBS} korvi_platform GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  korvi_target_options(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # LOCKS: tests sharing a fixed resource (the local proxy ports, the system proxy store) never run
  # at the same time.
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_LOCKS)
    list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
  endif()
  set(filter "")
  if(WIN32 AND T_NOT_UNDER_WINE)
    list(JOIN T_NOT_UNDER_WINE ":" cases)
    message(STATUS "Windows run leaves out ${cases} of ${name}: ${T_REASON}")
    set(filter TEST_FILTER "-${cases}")
  endif()
  # Test names carry a parameterised case's name, never its printed bytes (which hold addresses).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${filter}
                       PROPERTIES ${props})
endfunction()
