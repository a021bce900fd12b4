# SPDX-License-Identifier: MIT
# Warnings and sanitizers shared by every target of the project.
add_library(vantrel_options INTERFACE)
target_compile_options(vantrel_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(VANTREL_WERROR)
  target_compile_options(vantrel_options INTERFACE -Werror)
endif()
if(VANTREL_SANITIZE)
  add_compile_options(-fsanitize=${VANTREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VANTREL_SANITIZE})
endif()
# Under ThreadSanitizer every executable carries the suppressions of Qt's and GLib's own
# threads, whoever runs it: a test, a script of the tests, or someone trying the program.
# Every executable links vantrel_options; the libraries that do are left out.
if(VANTREL_SANITIZE MATCHES "thread")
  target_sources(vantrel_options INTERFACE
                 $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.cpp>)
endif()
# Line tables only (-g1), all a stack trace needs, in the builds that nobody steps through: a
# sanitizer build is there to find faults, and the Windows builds run here under Wine only and
# ship stripped. A sanitizer build also takes -O1, as the sanitizers' documentation advises.
# Together they build in about three fifths of the time that -O2 with full debugging
# information takes.
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  if(VANTREL_SANITIZE)
    add_compile_options(-O1 -g1)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    add_compile_options(-g1)
  endif()
endif()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so a new test,
# tool or benchmark needs no edit here.
function(vantrel_add_subfolders)
  file(GLOB sub_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(d ${sub_dirs})
    if(IS_DIRECTORY ${d} AND EXISTS ${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
