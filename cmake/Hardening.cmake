# The protections that Debian's own packages get from dpkg-buildflags, for
# every build on Linux with GCC or Clang: stack protector, fortified libc
# calls (where the optimiser runs, since they need it), stack-clash
# protection, control-flow protection where the target has it, full RELRO
# with immediate binding, and position-independent executables. Left out
# where other flags rule: the sanitizer and fuzzer builds (ASan brings its
# own checks and the fuzzers their own instrumentation), and other systems
# (a MinGW cross build, for one).
option(ORVANE_HARDEN "Build with the hardening flags on Linux (GCC, Clang)" ON)
set(ORVANE_HARDENED OFF) # whether the flags below apply to this build

if(NOT ORVANE_HARDEN OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR ORVANE_SANITIZE OR ORVANE_BUILD_FUZZERS
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(WARNING "Hardening: the linker cannot build position-independent executables: ${pie_output}")
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ORVANE_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()

# Undefined first, as some compilers define it by default (at another level).
add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")

check_linker_flag(CXX "LINKER:-z,relro,-z,now" ORVANE_HAS_RELRO_NOW)
if(ORVANE_HAS_RELRO_NOW)
  add_link_options("LINKER:-z,relro,-z,now")
endif()
set(ORVANE_HARDENED ON)
