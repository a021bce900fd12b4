# SPDX-License-Identifier: MIT
# The HID library's sources that both builds compile: the Linux build (CMakeLists.txt here)
# and the Windows build's simulated bus (cmake/VantrelWindows.cmake). Each build adds the
# file layer of its own: src/hid.cpp on our kernel32, winsim/winsim.cpp on the system's.
set(VANTREL_HID_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/include)
set(VANTREL_HID_PRIVATE_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/src)
# SetupDi*, HidD_* and HidP_GetCaps over the bus.
set(VANTREL_HID_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/hidd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/setupapi.cpp
)
# The simulated bus of hidsim/hidsim.h and its devices.
set(VANTREL_HID_SIM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sim/sim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sim/descriptors.cpp
)
