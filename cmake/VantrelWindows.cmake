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

include(${PROJECT_SOURCE_DIR}/sources.cmake)
include(${PROJECT_SOURCE_DIR}/platform/mfc/sources.cmake)
include(${PROJECT_SOURCE_DIR}/platform/hid/sources.cmake)

# The framework, the same sources as on Linux; the SDK serves everything beneath it.
add_library(vantrel_mfc STATIC ${VANTREL_MFC_SOURCES})
target_include_directories(vantrel_mfc PUBLIC ${VANTREL_MFC_INCLUDE} platform/mingw/include)
target_link_libraries(vantrel_mfc PUBLIC user32 kernel32 PRIVATE vantrel_options)
add_library(vantrel_mfc_main OBJECT ${VANTREL_MFC_MAIN_SOURCES})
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

# vantrel_win32_app(<target>): the application compiled into <target> itself, so that it
# takes the declarations of the bus the target links (the simulated bus's SetupAPI is linked
# in, not imported), with the framework beneath it.
function(vantrel_win32_app target)
  target_sources(${target} PRIVATE ${VANTREL_APP_SOURCES})
  target_include_directories(${target} PRIVATE ${VANTREL_APP_INCLUDE})
  target_link_libraries(${target} PRIVATE vantrel_mfc)
endfunction()

# The program, started from the framework's WinMain.
function(vantrel_win32_program name)
  add_executable(${name} WIN32 ${ARGN})
  vantrel_win32_app(${name})
  target_link_libraries(${name} PRIVATE vantrel_mfc_main vantrel_options)
  vantrel_win32_resources(${name})
endfunction()

vantrel_win32_program(vantrel)
target_link_libraries(vantrel PRIVATE setupapi hid)

# The simulated bus of hidsim/hidsim.h, for the demo and the tests: the bus itself, SetupAPI and
# the HID library are the Linux sources; the files are served by winsim.cpp. Its SetupAPI
# is linked in, so whoever uses it declares SetupAPI without the import decoration.
add_library(vantrel_hid_winsim_impl OBJECT
  ${VANTREL_HID_SIM_SOURCES} ${VANTREL_HID_SOURCES} platform/hid/winsim/winsim.cpp)
target_include_directories(vantrel_hid_winsim_impl
  PUBLIC ${VANTREL_HID_INCLUDE} platform/mingw/include
  PRIVATE ${VANTREL_HID_PRIVATE_INCLUDE})
target_compile_definitions(vantrel_hid_winsim_impl PUBLIC _SETUPAPI_)
target_link_libraries(vantrel_hid_winsim_impl PUBLIC kernel32 PRIVATE vantrel_options)
# Its objects go into each program itself, ahead of every library: the linker must meet its
# import pointers of CreateFileA, ReadFile and CloseHandle before kernel32's.
add_library(vantrel_hid_winsim INTERFACE)
target_sources(vantrel_hid_winsim INTERFACE $<TARGET_OBJECTS:vantrel_hid_winsim_impl>)
target_link_libraries(vantrel_hid_winsim INTERFACE vantrel_hid_winsim_impl)

vantrel_win32_program(vantrel-demo tools/demo/demo_bus.cpp)
target_link_libraries(vantrel-demo PRIVATE vantrel_hid_winsim)

# The Win32 test programs, with GoogleTest built from Debian's sources by the same compiler.
if(VANTREL_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(${CMAKE_CURRENT_LIST_DIR}/VantrelWin32Tests.cmake)
  add_subdirectory(tests/win32)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/VantrelWindowsPackage.cmake)
