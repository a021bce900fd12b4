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

include(${PROJECT_SOURCE_DIR}/sources.cmake)

add_library(vantrel_app OBJECT ${VANTREL_APP_SOURCES})
target_include_directories(vantrel_app PUBLIC ${VANTREL_APP_INCLUDE})
target_link_libraries(vantrel_app PUBLIC vantrel_mfc vantrel_hid vantrel_res PRIVATE vantrel_options)

# vantrel_program(<name> <bus backend> [sources...])
function(vantrel_program name backend)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE vantrel_app vantrel_mfc_main ${backend} vantrel_options)
  vantrel_embed_resources(${name})
endfunction()

vantrel_program(vantrel vantrel_hid_hidraw)
vantrel_program(vantrel-demo vantrel_hid_sim ${PROJECT_SOURCE_DIR}/tools/demo/demo_bus.cpp)

# vantrel_program_glue(<target> [<desktop entry base name>])
# Compiles into <target> the program's Linux glue (VantrelLinux.cpp): what the layer needs to
# know of the program that its MFC code does not say (the lists' names, which list's new lines
# are read out, the device), and, when given, its desktop entry.
function(vantrel_program_glue target)
  target_sources(${target} PRIVATE ${VANTREL_APP_LINUX_GLUE})
  if(ARGC GREATER 1)
    target_compile_definitions(${target} PRIVATE "VANTREL_DESKTOP_ENTRY=\"${ARGV1}\"")
  endif()
endfunction()

vantrel_program_glue(vantrel org.vantrel.Vantrel)
vantrel_program_glue(vantrel-demo org.vantrel.Vantrel.Demo)
