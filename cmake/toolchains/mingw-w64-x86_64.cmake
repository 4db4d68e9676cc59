# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DKORVI_WIN_DEPS=<prefix> ...
# KORVI_WIN_DEPS is the prefix holding the libraries Debian has no MinGW build of (GoogleTest,
# utf8proc, nlohmann/json's CMake package); scripts/test-windows builds it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(KORVI_WIN_DEPS "" CACHE PATH "Prefix with the MinGW builds of the project's dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVI_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${KORVI_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries.
find_program(PKG_CONFIG_EXECUTABLE NAMES ${triplet}-pkg-config pkg-config)
set(ENV{PKG_CONFIG_LIBDIR} "${KORVI_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests and test discovery run the .exe files under Wine (scripts/test-windows sets WINEPREFIX).
# Debian's own binary first, then the search path; scripts/test-windows looks in the same order.
find_program(KORVI_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KORVI_WINE64 NAMES wine64 wine)
if(KORVI_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVI_WINE64})
endif()

# Static runtime: the programs start under Wine (or on a bare Windows) without the MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
