# SPDX-License-Identifier: MIT
# The program's compiled resources, embedded in the executable.
#
# vantrel_embed_resources(<target>)
#   Compiles Vantrel.rc (once per build tree) into ${CMAKE_BINARY_DIR}/Vantrel.res and puts
#   that file, byte for byte, into the ELF section .rsrc of <target>, where platform/res
#   finds it. `objcopy -O binary --only-section=.rsrc <program> out.res` gives the .res back.
#   Call it once per executable; the target must link vantrel_res to read the resources.
#
# The script is preprocessed here, with clang, rather than by llvm-rc: llvm-rc looks for a
# preprocessor on PATH only and, when it finds none, goes on without one after a warning,
# which would turn every #include and macro into a parse error or a wrong value.
include_guard(GLOBAL)

find_program(LLVM_RC NAMES llvm-rc REQUIRED)
find_program(VANTREL_RC_PREPROCESSOR NAMES clang REQUIRED)

# The repository root, where Vantrel.rc, resource.h and res/ live.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _vantrel_root)
set(VANTREL_RC_SOURCE_DIR ${_vantrel_root} CACHE INTERNAL "")

function(_vantrel_compile_resources)
  if(TARGET vantrel_resources)
    return()
  endif()
  set(src ${VANTREL_RC_SOURCE_DIR})
  set(preprocessed ${CMAKE_BINARY_DIR}/Vantrel.rc.i)
  set(res ${CMAKE_BINARY_DIR}/Vantrel.res)
  # The same preprocessor settings llvm-rc itself would use: a Windows target (so no Linux
  # macros such as `linux` or `unix` rewrite the script's words), C, RC_INVOKED defined.
  # llvm-rc then finds the icon file relative to the repository root.
  # llvm-rc reads any word that starts with "/" as an option, so an absolute input path such
  # as /check/... turns into "/C heck/..." (a code page) and leaves no input file. Its files
  # are therefore named relative to the build directory; option values are safe as they are.
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${VANTREL_RC_PREPROCESSOR} --driver-mode=gcc -target x86_64-pc-windows-msvc-coff
            -E -xc -DRC_INVOKED -I ${src} -I ${src}/platform/mfc/include
            ${src}/Vantrel.rc -o ${preprocessed}
    COMMAND ${LLVM_RC} /no-preprocess /I ${src} /FO Vantrel.res Vantrel.rc.i
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS ${src}/Vantrel.rc ${src}/resource.h ${src}/platform/mfc/include/afxres.h
            ${src}/res/Vantrel.ico
    BYPRODUCTS ${preprocessed}
    COMMENT "Compiling resources Vantrel.rc"
    VERBATIM)
  add_custom_target(vantrel_resources DEPENDS ${res})
endfunction()

function(vantrel_embed_resources target)
  _vantrel_compile_resources()
  set(res ${CMAKE_BINARY_DIR}/Vantrel.res)
  # The section holds the .res and nothing else; the two labels around it are symbols, not
  # bytes, and let platform/res reach the image without reading its own executable file.
  # The section is aligned so that every DWORD-aligned header in the image is aligned in
  # memory too.
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_rsrc.S)
  file(CONFIGURE OUTPUT ${asm} CONTENT [[
	.section .rsrc,"a"
	.balign 16
	.globl vantrel_rsrc_begin
	.globl vantrel_rsrc_end
	.hidden vantrel_rsrc_begin
	.hidden vantrel_rsrc_end
vantrel_rsrc_begin:
	.incbin "@res@"
vantrel_rsrc_end:
	.section .note.GNU-stack,"",%progbits
]] @ONLY)
  target_sources(${target} PRIVATE ${asm})
  # The assembler's dependency output does not list .incbin files: name the .res here so a
  # changed resource script rebuilds the object and relinks the program.
  set_source_files_properties(${asm} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${res})
  add_dependencies(${target} vantrel_resources)
endfunction()
