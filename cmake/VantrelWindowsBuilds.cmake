# SPDX-License-Identifier: MIT
# The Windows builds, driven from the Linux build so that one `cmake --build` and one `ctest`
# cover both targets.
#
# VANTREL_WINDOWS (default: on when Debian's mingw-w64 -posix compilers are installed, off
# under a sanitizer) configures this same source tree once per architecture with the
# toolchains of cmake/toolchains, in build/win-i686 and build/win-x86_64, and builds it with
# every Linux build. ./test.sh turns it on explicitly for its plain run, so there a missing
# compiler or Wine is an error rather than a quiet skip; the sanitizer runs turn it off, as
# the sanitizers have nothing to add to programs that run under Wine.
#
# The Linux build then tests the Windows programs: the PE's resources against the .res (resource
# for resource), the DLLs each program imports, and the Win32 test programs under Wine (label
# `wine`, in one Wine session per run: the fixture `wine`, see tests/win32/wine.sh).
include(ExternalProject)

find_program(VANTREL_MINGW_I686 i686-w64-mingw32-g++-posix)
find_program(VANTREL_MINGW_X86_64 x86_64-w64-mingw32-g++-posix)
if(VANTREL_MINGW_I686 AND VANTREL_MINGW_X86_64 AND NOT VANTREL_SANITIZE)
  set(_vantrel_windows_default ON)
else()
  set(_vantrel_windows_default OFF)
endif()
option(VANTREL_WINDOWS "Build and test the Windows programs as well (mingw-w64, Wine)" ${_vantrel_windows_default})

set(VANTREL_WINDOWS_ARCHES "")
if(NOT VANTREL_WINDOWS)
  return()
endif()
if(NOT VANTREL_MINGW_I686 OR NOT VANTREL_MINGW_X86_64)
  message(FATAL_ERROR "VANTREL_WINDOWS needs g++-mingw-w64-i686-posix and g++-mingw-w64-x86-64-posix "
                      "(scripts/setup-debian.sh --test installs them)")
endif()
set(VANTREL_WINDOWS_ARCHES i686 x86_64)

foreach(arch ${VANTREL_WINDOWS_ARCHES})
  ExternalProject_Add(windows-${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/win-${arch}
    # The compiler flags a Linux build takes from the environment (CFLAGS, LDFLAGS, as
    # dpkg-buildflags exports them) are for the host's compiler: ELF linker options such as
    # -z relro make every mingw-w64 link fail, so the Windows builds start without them.
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=CFLAGS --unset=CXXFLAGS --unset=CPPFLAGS --unset=LDFLAGS
                      ${CMAKE_COMMAND} -G Ninja
                      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-${arch}.cmake
                      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                      -DVANTREL_WERROR=${VANTREL_WERROR}
                      # Only a build with tests runs the Win32 test programs under Wine.
                      -DVANTREL_TESTS=${VANTREL_TESTS}
                      <SOURCE_DIR>
    # The inner build knows its own dependencies; it runs every time and does only what changed.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endforeach()

if(NOT VANTREL_TESTS)
  return()
endif()

find_program(VANTREL_PYTHON python3 REQUIRED)
find_program(VANTREL_WINE wine REQUIRED)
find_program(VANTREL_XVFB Xvfb REQUIRED)

set(VANTREL_WINDOWS_PROGRAMS vantrel vantrel-demo)
# The program is linked against the system's HID services; the demo serves its own.
set(VANTREL_IMPORTS_vantrel kernel32.dll user32.dll setupapi.dll hid.dll)
set(VANTREL_IMPORTS_vantrel-demo kernel32.dll user32.dll)
foreach(arch ${VANTREL_WINDOWS_ARCHES})
  set(bin ${CMAKE_BINARY_DIR}/win-${arch}/bin)
  foreach(program ${VANTREL_WINDOWS_PROGRAMS})
    add_test(NAME windows-${arch}-${program}-resources
             COMMAND ${VANTREL_PYTHON} ${PROJECT_SOURCE_DIR}/tests/win32/compare_resources.py
                     ${CMAKE_BINARY_DIR}/Vantrel.res ${bin}/${program}.exe)
    add_test(NAME windows-${arch}-${program}-imports
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${arch}-w64-mingw32-objdump -DPROGRAM=${bin}/${program}.exe
                     "-DALLOWED=kernel32.dll;user32.dll;gdi32.dll;advapi32.dll;setupapi.dll;hid.dll;msvcrt.dll"
                     "-DREQUIRED=${VANTREL_IMPORTS_${program}}"
                     -P ${PROJECT_SOURCE_DIR}/tests/win32/check_imports.cmake)
  endforeach()
endforeach()

set(zip_contents ${VANTREL_WINDOWS_PROGRAMS})
list(TRANSFORM zip_contents APPEND .exe)
foreach(arch ${VANTREL_WINDOWS_ARCHES})
  add_test(NAME windows-${arch}-zip
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}/win-${arch}
                   "-DEXPECTED=${zip_contents};README.txt"
                   -P ${PROJECT_SOURCE_DIR}/tests/win32/check_zip.cmake)
endforeach()

# The Wine session: made once before the first `wine` test and ended after the last.
set(VANTREL_WINE_SCRIPT ${PROJECT_SOURCE_DIR}/tests/win32/wine.sh)
set(VANTREL_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
file(MAKE_DIRECTORY ${VANTREL_WINE_STATE})
add_test(NAME wine-session-start COMMAND ${VANTREL_WINE_SCRIPT} start)
add_test(NAME wine-session-stop COMMAND ${VANTREL_WINE_SCRIPT} stop)
set_tests_properties(wine-session-start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300
                     ENVIRONMENT "VANTREL_WINE_STATE=${VANTREL_WINE_STATE}")
set_tests_properties(wine-session-stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine TIMEOUT 60
                     ENVIRONMENT "VANTREL_WINE_STATE=${VANTREL_WINE_STATE}")
