# SPDX-License-Identifier: MIT
# The framework's sources, one list for the Linux build (CMakeLists.txt here) and the Windows
# build (cmake/VantrelWindows.cmake), which compiles them against the mingw-w64 SDK.
set(VANTREL_MFC_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/include)
set(VANTREL_MFC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/appcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/wincore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/dlgcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ctrls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/strcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/thrdcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mtcore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/occ.cpp
)
# The program's WinMain, kept apart from the library (CMakeLists.txt here says why).
set(VANTREL_MFC_MAIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/appmodul.cpp)
