# Cross-builds KAV for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# std::thread and GoogleTest need). The programs are linked statically, so that they run on
# Windows, or under Wine, without the compiler's DLLs beside them.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# off_t of 64 bits, as on Linux.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")

# Tests of the cross build run under Wine when it is there.
find_program(KAV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
# So do the generators of the build, which then reach the build's files through Wine's drive
# Z:, the host's root.
if(KAV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAV_WINE})
  set(KAV_EMULATOR_PATH_PREFIX Z:)
endif()
