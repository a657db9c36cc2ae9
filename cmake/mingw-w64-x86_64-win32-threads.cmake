# Cross toolchain of the shipped launcher.exe: the mingw-w64 toolchain with
# Debian's win32-thread-model compilers. Their C++ runtime needs no winpthread
# (about 25 KiB of every launcher copy). GoogleTest needs std::mutex, which
# these compilers lack, so the tests build with the posix-thread-model ones.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_C_COMPILER ${TOOLCHAIN_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_TRIPLE}-g++-win32)
