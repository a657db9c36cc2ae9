# Cross toolchain: Windows binaries built with zig's clang, libc++ and
# mingw-w64 runtime (installed by scripts/bootstrap.sh). Included by the
# per-target files beside it, which set KELVO_ZIG_TARGET and
# CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

set(_zig ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${_zig}/cc)
set(CMAKE_CXX_COMPILER ${_zig}/c++)
set(CMAKE_C_COMPILER_TARGET ${KELVO_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${KELVO_ZIG_TARGET})
set(CMAKE_AR ${_zig}/ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${_zig}/ranlib CACHE FILEPATH "Archive indexer")
# zig 0.11 has no resource compiler; LLVM's takes the same arguments as
# windres and writes objects for either processor.
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-14 REQUIRED)
set(CMAKE_RC_FLAGS_INIT "--target=${KELVO_ZIG_TARGET}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# CMake's compiler checks only compile: a test link would make zig build its
# C and C++ runtime once more, unoptimised, for nothing.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# As with mingw-w64: nothing but Windows system DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
