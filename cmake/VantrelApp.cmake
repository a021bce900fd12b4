# SPDX-License-Identifier: MIT
# The program: the MFC application at the repository root, built once and linked into
#   vantrel        the tool, on real devices (hidraw)
#   vantrel-demo   the same program on a simulated bus with a few devices (tools/demo)
# and into the behaviour tests (tests/app).
#
# vantrel_app is an object library so that every program that links it gets the
# application object theApp, which nothing refers to by name: the framework's process
# entry finds it because its construction registers it.
include(${CMAKE_CURRENT_LIST_DIR}/VantrelResources.cmake)

add_library(vantrel_app OBJECT
  ${PROJECT_SOURCE_DIR}/StdAfx.cpp
  ${PROJECT_SOURCE_DIR}/Vantrel.cpp
  ${PROJECT_SOURCE_DIR}/VantrelDlg.cpp
)
target_include_directories(vantrel_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_app PUBLIC vantrel_mfc vantrel_hid vantrel_res PRIVATE vantrel_options)

# vantrel_program(<name> <bus backend> [sources...])
function(vantrel_program name backend)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vantrel_app vantrel_mfc_main ${backend} vantrel_options)
  vantrel_embed_resources(${name})
endfunction()

vantrel_program(vantrel vantrel_hid_hidraw)
vantrel_program(vantrel-demo vantrel_hid_sim ${PROJECT_SOURCE_DIR}/tools/demo/demo_bus.cpp)
