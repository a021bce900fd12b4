# SPDX-License-Identifier: MIT
# The application's sources, one list for the Linux build (cmake/VantrelApp.cmake) and the
# Windows build (cmake/VantrelWindows.cmake).
set(VANTREL_APP_INCLUDE ${CMAKE_CURRENT_LIST_DIR})
set(VANTREL_APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StdAfx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Vantrel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VantrelDlg.cpp
)
# What the Linux platform layer needs to know of the program (cmake/VantrelApp.cmake).
set(VANTREL_APP_LINUX_GLUE ${CMAKE_CURRENT_LIST_DIR}/VantrelLinux.cpp)
