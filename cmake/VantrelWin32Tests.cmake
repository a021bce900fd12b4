# SPDX-License-Identifier: MIT
# Test programs written against the Win32 API alone, built for both targets: on Linux against
# our layer, on Windows against the real system, where the Linux build runs them under Wine.
# They live in tests/win32/<folder>/ (the Windows build adds that tree and no other test).
#
# vantrel_add_win32_test(<name> SOURCES <files...> [LIBS <services...>] [RESOURCES])
#
#   SOURCES    GoogleTest sources; the function supplies main (on Linux it starts the window
#              thread first, as the program's entry does, so user32 calls work).
#   LIBS       the Win32 services the test uses, by name, not by target:
#                kernel32 user32 res    always there on Windows; on Linux our libraries
#                hid                    the system's SetupAPI and HID library / hidraw
#                hidsim                 the simulated bus, whose devices the test scripts
#                                       through hidsim/hidsim.h on both targets
#   RESOURCES  the program's resources (Vantrel.rc) in the test's own executable.
#
# In the Linux build each GoogleTest case becomes a CTest test, as vantrel_add_gtest does. In
# the Windows build the same sources make bin/<name>.exe; the Linux build registers that as
# one CTest test per architecture, wine-i686-<name> and wine-x86_64-<name>, label `wine`, run
# through tests/win32/wine.sh in the Wine session that the wine fixture starts once per run.
include_guard(GLOBAL)

function(vantrel_add_win32_test name)
  cmake_parse_arguments(ARG "RESOURCES" "" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(libs "")
    foreach(service ${ARG_LIBS})
      if(service STREQUAL "hid")
        list(APPEND libs setupapi hid)
      elseif(service STREQUAL "hidsim")
        list(APPEND libs vantrel_hid_winsim)
      elseif(service MATCHES "^(kernel32|user32)$")
        list(APPEND libs ${service})
      elseif(NOT service STREQUAL "res")
        message(FATAL_ERROR "vantrel_add_win32_test(${name}): unknown service ${service}")
      endif()
    endforeach()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${libs} GTest::gtest_main vantrel_options)
    if(ARG_RESOURCES)
      vantrel_win32_resources(${name})
    endif()
    return()
  endif()

  # Programs of the Win32 API alone: they state no identity and no device of their own.
  set(libs vantrel_user32 vantrel_user32_no_identity vantrel_kernel32 vantrel_res)
  foreach(service ${ARG_LIBS})
    if(service STREQUAL "hid")
      list(APPEND libs vantrel_hid_hidraw vantrel_hid_hidraw_no_hints)
    elseif(service STREQUAL "hidsim")
      list(APPEND libs vantrel_hid_sim)
    elseif(NOT service MATCHES "^(kernel32|user32|res)$")
      message(FATAL_ERROR "vantrel_add_win32_test(${name}): unknown service ${service}")
    endif()
  endforeach()
  vantrel_add_gtest(${name} SOURCES ${ARG_SOURCES} LIBS ${libs} WINDOW_MAIN)
  if(ARG_RESOURCES)
    vantrel_embed_resources(${name})
  endif()
  foreach(arch ${VANTREL_WINDOWS_ARCHES})
    add_test(NAME wine-${arch}-${name}
             COMMAND ${VANTREL_WINE_SCRIPT} run ${CMAKE_BINARY_DIR}/win-${arch}/bin/${name}.exe)
    set_tests_properties(wine-${arch}-${name} PROPERTIES
                         LABELS wine FIXTURES_REQUIRED wine TIMEOUT 300
                         ENVIRONMENT "VANTREL_WINE_STATE=${VANTREL_WINE_STATE}")
  endforeach()
endfunction()
