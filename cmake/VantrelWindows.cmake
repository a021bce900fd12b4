# SPDX-License-Identifier: MIT
# The Windows build (configured with cmake/toolchains/mingw-*.cmake): the same program and
# framework sources against the mingw-w64 SDK's headers and import libraries. Nothing of
# Qt, udev or hidraw, and none of our own Win32 headers (platform/include) take part.
#
#   vantrel.exe        the program, on the system's user32, kernel32, setupapi and hid
#   vantrel-demo.exe   the same program on the simulated bus (platform/hid/winsim)
#   bin/*.exe          the Win32 test programs of tests/win32, run under Wine by the Linux build
#
# Every program is linked with the C and C++ runtimes inside it (-static), so it runs on
# its own on any Windows: `objdump -p vantrel.exe` lists system DLLs only.
include_guard(GLOBAL)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Windows 7 is the oldest system with every call the program makes (CancelIoEx).
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601)
add_link_options(-static)

# The framework, the same sources as on Linux; the SDK serves everything beneath it.
add_library(vantrel_mfc STATIC
  platform/mfc/src/appcore.cpp
  platform/mfc/src/wincore.cpp
  platform/mfc/src/dlgcore.cpp
  platform/mfc/src/ctrls.cpp
  platform/mfc/src/strcore.cpp
  platform/mfc/src/thrdcore.cpp
  platform/mfc/src/mtcore.cpp
  platform/mfc/src/occ.cpp
)
target_include_directories(vantrel_mfc PUBLIC platform/mfc/include platform/mingw/include)
target_link_libraries(vantrel_mfc PUBLIC user32 kernel32 PRIVATE vantrel_options)
add_library(vantrel_mfc_main OBJECT platform/mfc/src/appmodul.cpp)
target_link_libraries(vantrel_mfc_main PUBLIC vantrel_mfc PRIVATE vantrel_options)

# The resources: the same .res as the Linux build compiles, converted by windres into a
# COFF object whose .rsrc section the linker makes the PE's resources.
include(${CMAKE_CURRENT_LIST_DIR}/VantrelResources.cmake)
_vantrel_compile_resources()
set(VANTREL_RES_OBJECT ${CMAKE_BINARY_DIR}/Vantrel.res.obj)
add_custom_command(
  OUTPUT ${VANTREL_RES_OBJECT}
  COMMAND ${CMAKE_RC_COMPILER} --input-format=res --output-format=coff
          -i ${CMAKE_BINARY_DIR}/Vantrel.res -o ${VANTREL_RES_OBJECT}
  DEPENDS ${CMAKE_BINARY_DIR}/Vantrel.res
  COMMENT "Resources into a COFF object"
  VERBATIM)
add_custom_target(vantrel_res_object DEPENDS ${VANTREL_RES_OBJECT})

# vantrel_win32_resources(<target>): the program's resources in <target>'s .rsrc.
function(vantrel_win32_resources target)
  target_sources(${target} PRIVATE ${VANTREL_RES_OBJECT})
  set_source_files_properties(${VANTREL_RES_OBJECT} TARGET_DIRECTORY ${target}
                              PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  add_dependencies(${target} vantrel_res_object)
endfunction()

# The program; each executable compiles the application itself, so it takes the bus's
# declarations (the simulated bus's SetupAPI is linked in, not imported).
function(vantrel_win32_program name)
  add_executable(${name} WIN32 StdAfx.cpp Vantrel.cpp VantrelDlg.cpp ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE vantrel_mfc_main vantrel_mfc vantrel_options)
  vantrel_win32_resources(${name})
endfunction()

vantrel_win32_program(vantrel)
target_link_libraries(vantrel PRIVATE setupapi hid)

# The simulated bus of hidsim/hidsim.h, for the demo and the tests: the bus itself, SetupAPI and
# the HID library are the Linux sources; the files are served by winsim.cpp. Its SetupAPI
# is linked in, so whoever uses it declares SetupAPI without the import decoration.
add_library(vantrel_hid_winsim_impl OBJECT
  platform/hid/sim/sim.cpp
  platform/hid/sim/descriptors.cpp
  platform/hid/src/descriptor.cpp
  platform/hid/src/hidd.cpp
  platform/hid/src/setupapi.cpp
  platform/hid/winsim/winsim.cpp
)
target_include_directories(vantrel_hid_winsim_impl
  PUBLIC platform/hid/include platform/mingw/include
  PRIVATE platform/hid/src)
target_compile_definitions(vantrel_hid_winsim_impl PUBLIC _SETUPAPI_)
target_link_libraries(vantrel_hid_winsim_impl PUBLIC kernel32 PRIVATE vantrel_options)
# Its objects go into each program itself, ahead of every library: the linker must meet its
# import pointers of CreateFileA, ReadFile and CloseHandle before kernel32's.
add_library(vantrel_hid_winsim INTERFACE)
target_sources(vantrel_hid_winsim INTERFACE $<TARGET_OBJECTS:vantrel_hid_winsim_impl>)
target_link_libraries(vantrel_hid_winsim INTERFACE vantrel_hid_winsim_impl)

vantrel_win32_program(vantrel-demo tools/demo/demo_bus.cpp)
target_link_libraries(vantrel-demo PRIVATE vantrel_hid_winsim)

# The application alone, on the simulated bus, for the tests that run the whole program.
add_library(vantrel_app OBJECT StdAfx.cpp Vantrel.cpp VantrelDlg.cpp)
target_include_directories(vantrel_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_app PUBLIC vantrel_mfc vantrel_hid_winsim PRIVATE vantrel_options)

# The Win32 test programs, with GoogleTest built from Debian's sources by the same compiler.
if(VANTREL_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(${CMAKE_CURRENT_LIST_DIR}/VantrelWin32Tests.cmake)
  add_subdirectory(tests/win32)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VantrelWindowsPackage.cmake)
