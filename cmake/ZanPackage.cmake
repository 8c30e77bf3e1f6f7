# The Debian package: `cmake --build build --target package` (or `cpack` in
# the build tree) writes palmkey_<version>_<arch>.deb into the build tree,
# installed to /usr from this tree's build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME palmkey)
set(CPACK_PACKAGE_VENDOR "ZanSoftware")
set(CPACK_PACKAGE_CONTACT "Palmkey team <palmkey@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop side of the Palmkey classroom button device")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
   "The Palmkey is a handheld USB button device (1314:1070) that teachers hold
in class. ZanDriverSrv turns its presses into commands for the classroom
whiteboard programs and runs local actions: volume with a popup, mute,
print-screen, print, calculator, on-screen keyboard, a chosen program.
ZanCustomBtn chooses an action per key. Devscout and CommlinkW/CommlinkA
find and talk to HID and serial devices; zanmsg reaches the programs'
window endpoints from a shell.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the actions and the popup start or load at run time, beyond the shared
# libraries: xdg-open for files, gio for .desktop entries, Qt's Wayland
# platform for a Wayland session without XWayland, a font for the Chinese
# texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, libglib2.0-bin, qt6-wayland, fonts-wqy-microhei")
# Devscout and CommlinkW come with the package, in the program folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/packaging/debian/postinst
                                       ${PROJECT_SOURCE_DIR}/data/packaging/debian/postrm
                                       ${PROJECT_SOURCE_DIR}/data/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR, so the prefix seen by the install (and written into
# the unit, the autostart entry and the other configured files) is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

install(FILES ${PROJECT_SOURCE_DIR}/data/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/palmkey)
zan_install_configured(${PROJECT_SOURCE_DIR}/data/packaging/debian/changelog.in
                       DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/palmkey GZIP)
