# Installation (cmake --install) and the Debian package (CPack, DEB generator).
# Included from the top-level CMakeLists.txt, so include(CPack) writes
# CPackConfig.cmake into the top of the build folder and adds the "package"
# target. The QML and the bundled assets are compiled into the binary: the
# program, its desktop entry, its icons and its AppStream metadata are all
# that is installed.
include(GNUInstallDirs)

set(TUNECRATE_APP_ID org.tunecrate.Tunecrate)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS tunecrate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${TUNECRATE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${TUNECRATE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icons are rendered from assets/images/Icon.png by packaging/render-icons.sh
# and committed.
install(DIRECTORY ${packaging_dir}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Every release is listed in the AppStream metadata; a version missing there
# would show the previous release in software centres.
file(READ ${packaging_dir}/${TUNECRATE_APP_ID}.metainfo.xml metainfo)
string(FIND "${metainfo}" "<release version=\"${PROJECT_VERSION}\"" listed)
if(listed EQUAL -1)
  message(WARNING "packaging/${TUNECRATE_APP_ID}.metainfo.xml lists no release ${PROJECT_VERSION}")
endif()

# The installed tree, checked with the tests (label "packaging"): the
# validators are used when the machine has them.
if(TUNECRATE_BUILD_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  add_test(NAME packaging_install
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DPREFIX=${CMAKE_BINARY_DIR}/packaging-install-check -DAPP_ID=${TUNECRATE_APP_ID}
                   "-DVERSION=${PROJECT_VERSION}+${TUNECRATE_BUILD_NUMBER}"
                   -DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE} -DAPPSTREAMCLI=${APPSTREAMCLI}
                   -P ${packaging_dir}/CheckInstall.cmake)
  set_tests_properties(packaging_install PROPERTIES LABELS packaging)
endif()

# The package's version is the one the app shows (getAppVersion): the project
# version and the build number, "1.0.0+1"; the file is
# tunecrate_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunecrate)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}+${TUNECRATE_BUILD_NUMBER}")
set(CPACK_PACKAGE_VENDOR "Tunecrate")
set(CPACK_PACKAGE_CONTACT "Tunecrate developers <dev@tunecrate.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Organise and review your audio in sets, playlists and tracks")
set(CPACK_PACKAGE_DESCRIPTION
    "Tunecrate is a desktop app for musicians who organise and review their audio: sets hold playlists, playlists hold tracks, and tracks carry timeline markers with notes. Everything is kept on this computer.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tunecrate)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (Qt, SQLite, libsodium, the C++ runtime)
# come from dpkg-shlibdeps. What it cannot see is listed here: the QML modules
# the views import (QtQuick.Dialogs through the file picker), the SVG image
# plugin, and the gstreamer plugins Qt Multimedia plays through (without them
# the media player cannot be made). The fonts are bundled in the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(tunecrate_runtime_packages
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    qml6-module-qtquick-shapes
    qml6-module-qtquick-window
    qml6-module-qtquick-dialogs
    qml6-module-qt-labs-folderlistmodel
    libqt6svg6
    gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good
    gstreamer1.0-libav)
list(JOIN tunecrate_runtime_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Wayland sessions, and the GTK desktop's own file dialog: wanted on a desktop,
# not needed to run (X11 and Qt's own dialog are in the Depends).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-gtk-platformtheme")
include(CPack)
