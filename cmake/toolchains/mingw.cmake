# SPDX-License-Identifier: MIT
# What both Windows toolchain files share, once they have set VANTREL_MINGW_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR: Debian's mingw-w64 -posix compilers, since the program and the
# framework use std::thread and std::mutex, which the default (win32 threads) ones lack.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)

# Headers and libraries come from the cross SDK only; programs (llvm-rc, clang) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
