# SPDX-License-Identifier: MIT
# Test programs written against the Win32 API alone, so that the same sources state what
# Windows does and check our layer against it. They live in tests/win32/<folder>/.
#
# vantrel_add_win32_test(<name> SOURCES <files...> [LIBS <services...>] [RESOURCES])
#
#   SOURCES    GoogleTest sources; the function supplies main (on Linux it starts the window
#              thread first, as the program's entry does, so user32 calls work).
#   LIBS       the Win32 services the test uses, by name, not by target:
#                kernel32 user32 res    our libraries
#                hid                    SetupAPI and the HID library over hidraw
#                hidsim                 the simulated bus, whose devices the test scripts
#                                       through hidsim/hidsim.h
#   RESOURCES  the program's resources (Vantrel.rc) in the test's own executable.
#
# Each GoogleTest case becomes a CTest test, as vantrel_add_gtest does.
include_guard(GLOBAL)

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _vantrel_win32_root)
set(VANTREL_WIN32_TEST_DIR ${_vantrel_win32_root}/tests/win32 CACHE INTERNAL "")

function(vantrel_add_win32_test name)
  cmake_parse_arguments(ARG "RESOURCES" "" "SOURCES;LIBS" ${ARGN})
  set(libs vantrel_user32 vantrel_kernel32 vantrel_res)
  foreach(service ${ARG_LIBS})
    if(service STREQUAL "hid")
      list(APPEND libs vantrel_hid_hidraw)
    elseif(service STREQUAL "hidsim")
      list(APPEND libs vantrel_hid_sim)
    elseif(NOT service MATCHES "^(kernel32|user32|res)$")
      message(FATAL_ERROR "vantrel_add_win32_test(${name}): unknown service ${service}")
    endif()
  endforeach()
  vantrel_add_gtest(${name} SOURCES ${ARG_SOURCES} ${VANTREL_WIN32_TEST_DIR}/main_linux.cpp LIBS ${libs})
  if(ARG_RESOURCES)
    vantrel_embed_resources(${name})
  endif()
endfunction()
