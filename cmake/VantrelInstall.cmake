# SPDX-License-Identifier: MIT
# Installation and the Debian package.
#
#   cmake --install build --prefix /usr      the programs, desktop entries, icons, udev rule
#   cpack --config build/CPackConfig.cmake   vantrel_<version>_<arch>.deb (prefix /usr)
#
# Included last from the top-level CMakeLists, so every program target already exists.
include(GNUInstallDirs)

set(VANTREL_DIST_DIR ${CMAKE_CURRENT_LIST_DIR}/../dist/linux)
set(VANTREL_APP_ID org.vantrel.Vantrel)

# Relative to the prefix on purpose: for /usr this is /usr/lib/udev/rules.d, which udev
# reads. GNUInstallDirs' LIBDIR would be the multiarch library folder, which udev does not.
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

# The theme icons are the two images of the program's own icon: the icon maker paints the
# PNGs from the same pictures it writes into res/Vantrel.ico.
set(icon_pngs "")
foreach(size 16 32)
  set(dir ${CMAKE_BINARY_DIR}/dist/icons/${size}x${size})
  set(png ${dir}/${VANTREL_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:vantrel-iconmaker> png ${size} ${png}
    DEPENDS vantrel-iconmaker
    COMMENT "Theme icon ${size}x${size}"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND VANTREL_INSTALL_MANIFEST
       ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps/${VANTREL_APP_ID}.png)
endforeach()
add_custom_target(vantrel_icons ALL DEPENDS ${icon_pngs})

# Where each program was built, so the tests can compare an installed copy with it.
set(programs_text "")
foreach(prog vantrel vantrel-demo vantrel-virtual-device)
  string(APPEND programs_text "${prog} $<TARGET_FILE:${prog}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dist/programs.txt CONTENT "${programs_text}")

list(SORT VANTREL_INSTALL_MANIFEST)
string(REPLACE ";" "\n" manifest_text "${VANTREL_INSTALL_MANIFEST}")
file(WRITE ${CMAKE_BINARY_DIR}/dist/install-manifest.txt "${manifest_text}\n")

# The Debian package. Its Depends line is worked out by dpkg-shlibdeps from the libraries the
# installed programs really link, so it follows the build rather than a hand-kept list.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vantrel developers <vantrel@vantrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the input reports of the Vantrel USB HID device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "viewer for the input reports of the Vantrel USB HID device
 Vantrel finds the Vantrel USB HID device (vendor 2702, product 1980), reads
 its input reports and shows the bytes of the latest one, one decimal value
 per line. A udev rule gives the user at the seat access to the device.
 .
 The package also holds vantrel-demo, the same viewer on a simulated device,
 and vantrel-virtual-device, which makes a virtual device through uhid.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Binaries go in stripped, as Debian ships them. The embedded resources live in their own
# allocated section, which stripping keeps; the package test checks that they survive.
set(CPACK_STRIP_FILES ON)
include(CPack)
