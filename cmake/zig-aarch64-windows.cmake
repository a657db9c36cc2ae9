# Windows on ARM64 with zig's clang. The tests run under Debian's arm64 Wine
# in emulation (scripts/wine/run-arm64.sh), where a process starts about
# fifteen times slower than under x64 Wine: the tests' time limits are
# multiplied.
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(KELVO_ZIG_TARGET aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-windows.cmake)
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine/run-arm64.sh ABSOLUTE)
set(KELVO_TEST_TIME_FACTOR 5 CACHE STRING
  "Factor on the tests' time limits (process starts are slow under emulation)")
