# Installing Kelvado as a desktop application: the executable, its desktop entry, the brand
# icon in the hicolor theme and the AppStream metainfo, all named after the application
# identifier. `cmake --install` installs them; `cpack` (the DEB generator) packages them.
include(GNUInstallDirs)

set(KELVADO_EXECUTABLE kelvado)
# The window shell sets WM_CLASS to (identifier, product name); the desktop entry names the
# class so the desktop ties the running window to the entry.
set(KELVADO_WM_CLASS ${KELVADO_PRODUCT_NAME})
# A summary or a comment reads as a phrase, not as a sentence.
string(REGEX REPLACE "\\.$" "" KELVADO_SUMMARY "${KELVADO_DESCRIPTION}")
# The manifest carries no release date: the release is dated when it is built (SOURCE_DATE_EPOCH,
# when set, fixes it for a reproducible build).
string(TIMESTAMP KELVADO_RELEASE_DATE "%Y-%m-%d" UTC)

set(KELVADO_DESKTOP_DIR ${CMAKE_BINARY_DIR}/desktop)
set(KELVADO_DESKTOP_FILE ${KELVADO_DESKTOP_DIR}/${KELVADO_IDENTIFIER}.desktop)
set(KELVADO_METAINFO_FILE ${KELVADO_DESKTOP_DIR}/${KELVADO_IDENTIFIER}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/manifest/desktop/app.desktop.in ${KELVADO_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/manifest/desktop/app.metainfo.xml.in ${KELVADO_METAINFO_FILE} @ONLY)

install(TARGETS kelvado RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KELVADO_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELVADO_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(_icons ${KELVADO_PNG_ICONS})
while(_icons)
  list(POP_FRONT _icons _size _path)
  install(FILES ${_path} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${KELVADO_IDENTIFIER}.png)
endwhile()

# The Debian package. Its dependencies are what dpkg-shlibdeps finds the executable linked
# against, so they follow the libraries of the build machine's release.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KELVADO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${KELVADO_VERSION})
# The manifest's one line is the package's synopsis; there is no longer description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KELVADO_SUMMARY})
# Who answers for the package: the project under its one contact address, in the form Debian's
# policy asks of the Maintainer field (a name, then the address in angle brackets).
set(KELVADO_MAINTAINER "Kelvado developers <kelvado@users.noreply.github.com>")
set(CPACK_PACKAGE_VENDOR "Kelvado developers")
set(CPACK_PACKAGE_CONTACT ${KELVADO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELVADO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the linked libraries do not pull in but the page needs to be whole: the decoders of H.264
# and AAC (MP4 and M4A previews; VP8, VP9, Opus, MP3 and WAV come with the base and good plugins
# that WebKitGTK depends on) and a colour emoji font for the citation mark.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, fonts-noto-color-emoji")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
