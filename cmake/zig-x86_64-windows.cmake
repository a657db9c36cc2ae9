# Windows x64 with zig's clang; tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KELVO_ZIG_TARGET x86_64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-windows.cmake)
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine/run-x64.sh ABSOLUTE)
