# Writes one image of a Windows icon file as a PNG, chosen by its width, so the installed
# icons are the very pictures the program shows in its own title bar.
#   cmake -DCONVERT=<convert> -DICO=<file.ico> -DSIZE=<pixels> -DOUT=<file.png> -P ico-to-png.cmake
foreach(v CONVERT ICO SIZE OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "ico-to-png: ${v} not given")
  endif()
endforeach()

execute_process(COMMAND "${CONVERT}" "${ICO}" -format "%w %h\n" info:
                OUTPUT_VARIABLE frames RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ico-to-png: cannot read ${ICO}")
endif()
string(REPLACE "\n" ";" frames "${frames}")
set(index 0)
set(found -1)
foreach(f ${frames})
  if(f STREQUAL "${SIZE} ${SIZE}")
    set(found ${index})
    break()
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(found EQUAL -1)
  message(FATAL_ERROR "ico-to-png: ${ICO} has no ${SIZE}x${SIZE} image (it has: ${frames})")
endif()

# PNG32: keep the icon's transparency mask as an alpha channel, whatever the palette.
execute_process(COMMAND "${CONVERT}" "${ICO}[${found}]" -strip "PNG32:${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ico-to-png: cannot write ${OUT}")
endif()
