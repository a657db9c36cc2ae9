# Windows on ARM64 with zig's clang. Nothing here runs ARM64 code, so the
# binaries are built and inspected, never run.
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(KELVO_ZIG_TARGET aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-windows.cmake)
