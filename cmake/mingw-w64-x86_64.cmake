# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the -posix
# compilers, which have std::thread) and runs what it built under Wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DwxWidgets_CONFIG_EXECUTABLE=<wxMSW prefix>/bin/wx-config
#
# scripts/build-windows.sh does this, wxMSW included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVANE_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_HOST}-windres)

# The MinGW sysroot, and the cross-built libraries outside it (wxMSW's prefix,
# which scripts/build-windows.sh passes as ORVANE_FIND_ROOT_PATH).
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_HOST} ${ORVANE_FIND_ROOT_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and add_test run the .exe files through Wine.
find_program(ORVANE_WINE NAMES wine wine64)
if(ORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_WINE})
endif()

# Self-contained programs: no libstdc++, libgcc or winpthread DLLs beside
# them, only the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
