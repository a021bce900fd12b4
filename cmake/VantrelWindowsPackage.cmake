# SPDX-License-Identifier: MIT
# The Windows package: a ZIP per architecture holding the programs and a short readme.
#   cpack --config build/win-i686/CPackConfig.cmake   ->  vantrel-<version>-win32.zip
#   cpack --config build/win-x86_64/CPackConfig.cmake ->  vantrel-<version>-win64.zip
install(TARGETS vantrel RUNTIME DESTINATION .)
if(TARGET vantrel-demo)
  install(TARGETS vantrel-demo RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/dist/windows/README.txt DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_vantrel_win win64)
else()
  set(_vantrel_win win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-${_vantrel_win})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
