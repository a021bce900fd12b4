# SPDX-License-Identifier: MIT
# Installation: the programs, desktop entries, icons, AppStream metadata, manual pages and
# the udev rule.
#
#   cmake --install build [--prefix /usr]
#
# The Debian package (debian/) is built from the same rules by dpkg-buildpackage.
#
# Included last from the top-level CMakeLists, so every program target already exists.
include(GNUInstallDirs)

set(VANTREL_DIST_DIR ${CMAKE_CURRENT_LIST_DIR}/../dist/linux)
set(VANTREL_APP_ID org.vantrel.Vantrel)

# Relative to the prefix on purpose: udev reads both /usr/lib/udev/rules.d and
# /usr/local/lib/udev/rules.d, so the rule works with the default prefix and with /usr.
# GNUInstallDirs' LIBDIR would be the multiarch library folder, which udev does not read.
set(VANTREL_UDEV_RULES_DIR lib/udev/rules.d)

# What an install puts under the prefix, for the install and package tests to compare with.
set(VANTREL_INSTALL_MANIFEST "")

install(TARGETS vantrel vantrel-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VANTREL_DIST_DIR}/${VANTREL_APP_ID}.desktop ${VANTREL_DIST_DIR}/${VANTREL_APP_ID}.Demo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# vantrel-virtual-device is installed by its own folder; listed here so the tests expect it.
list(APPEND VANTREL_INSTALL_MANIFEST
     ${CMAKE_INSTALL_BINDIR}/vantrel ${CMAKE_INSTALL_BINDIR}/vantrel-demo ${CMAKE_INSTALL_BINDIR}/vantrel-virtual-device
     ${CMAKE_INSTALL_DATADIR}/applications/${VANTREL_APP_ID}.desktop
     ${CMAKE_INSTALL_DATADIR}/applications/${VANTREL_APP_ID}.Demo.desktop)

install(FILES ${VANTREL_DIST_DIR}/70-vantrel.rules DESTINATION ${VANTREL_UDEV_RULES_DIR})
list(APPEND VANTREL_INSTALL_MANIFEST ${VANTREL_UDEV_RULES_DIR}/70-vantrel.rules)

# The theme icons are the program's own icon: the icon maker paints the 16 and 32 pixel PNGs
# from the same pictures it writes into res/Vantrel.ico, and the larger sizes and the SVG
# from the 32 pixel picture, which software centres (64 pixels and up) need.
set(icon_files "")
foreach(size 16 32 64 128 scalable)
  if(size STREQUAL scalable)
    set(subdir scalable)
    set(file ${VANTREL_APP_ID}.svg)
    set(args svg)
  else()
    set(subdir ${size}x${size})
    set(file ${VANTREL_APP_ID}.png)
    set(args png ${size})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/dist/icons/${subdir})
  add_custom_command(
    OUTPUT ${dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:vantrel-iconmaker> ${args} ${dir}/${file}
    DEPENDS vantrel-iconmaker
    COMMENT "Theme icon ${subdir}"
    VERBATIM)
  list(APPEND icon_files ${dir}/${file})
  install(FILES ${dir}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${subdir}/apps)
  list(APPEND VANTREL_INSTALL_MANIFEST ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${subdir}/apps/${file})
endforeach()
add_custom_target(vantrel_icons ALL DEPENDS ${icon_files})

# What software centres show: AppStream reads it from share/metainfo.
install(FILES ${VANTREL_DIST_DIR}/${VANTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
list(APPEND VANTREL_INSTALL_MANIFEST ${CMAKE_INSTALL_DATADIR}/metainfo/${VANTREL_APP_ID}.metainfo.xml)

# The manual pages, written by hand in roff.
foreach(page vantrel vantrel-demo vantrel-virtual-device)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND VANTREL_INSTALL_MANIFEST ${CMAKE_INSTALL_MANDIR}/man1/${page}.1)
endforeach()

# Where each program was built, so the tests can compare an installed copy with it.
set(programs_text "")
foreach(prog vantrel vantrel-demo vantrel-virtual-device)
  string(APPEND programs_text "${prog} $<TARGET_FILE:${prog}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dist/programs.txt CONTENT "${programs_text}")

list(SORT VANTREL_INSTALL_MANIFEST)
string(REPLACE ";" "\n" manifest_text "${VANTREL_INSTALL_MANIFEST}")
file(WRITE ${CMAKE_BINARY_DIR}/dist/install-manifest.txt "${manifest_text}\n")
