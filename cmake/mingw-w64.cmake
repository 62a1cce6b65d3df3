# Cross-compiles the two programs for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix). The posix flavour of the compiler carries the threading model
# that std::mutex and the other thread facilities of the standard library need.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STIRLING_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triplet of the cross compiler")
set(CMAKE_C_COMPILER ${STIRLING_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STIRLING_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${STIRLING_MINGW_PREFIX}-windres)

# Libraries and headers come from the target's sysroot only; programs run at build time come
# from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${STIRLING_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each .exe carries the C++ runtime, libgcc and winpthread inside it, so that it runs on a bare
# Windows with nothing but the system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
