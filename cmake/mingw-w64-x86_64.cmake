# Cross-building the Windows programs (64-bit) on Debian with the MinGW-w64
# compilers:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The "-posix" compiler is used: its thread model has std::mutex and
# std::thread, which the default win32 model of the Debian compilers lacks.
# Every program is linked statically, so that it needs no DLL besides those
# of Windows itself (KERNEL32, msvcrt, USER32).  When Wine is installed, the
# test programs run under it (64-bit, no display needed).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(taviq_mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${taviq_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${taviq_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${taviq_mingw_target}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${taviq_mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -O2 for release builds: GCC 12 inlines std::string code at -O3 so deeply
# that it warns (-Wrestrict) about copies that cannot overlap.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of release builds")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of release builds")

# The C library's printf family as the C and C++ standards describe it
# (%zu, %lld, snprintf's return value), not the older one of msvcrt.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(TAVIQ_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TAVIQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIQ_WINE})
endif()
