# SPDX-License-Identifier: MIT
# Extracts the .rsrc section of PROGRAM into OUT and checks it is the compiled RES, byte
# for byte: the section is the standard .res file that any resource tool reads.
#   cmake -DOBJCOPY=... -DPROGRAM=... -DRES=... -DOUT=... -P check_rsrc.cmake
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.rsrc ${PROGRAM} ${OUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objcopy failed on ${PROGRAM}: ${rc}")
endif()
file(SIZE ${OUT} got)
file(SIZE ${RES} want)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${RES} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the .rsrc section of ${PROGRAM} (${got} bytes) is not ${RES} (${want} bytes)")
endif()
message(STATUS "${PROGRAM}: .rsrc is ${RES}, ${got} bytes")
