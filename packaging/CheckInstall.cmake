# Installs a build into a scratch prefix and checks what a desktop needs from
# it: the program runs from the prefix (--version), the desktop entry, the
# AppStream metadata and every hicolor icon are in place, and the two metadata
# files pass their validators when those are installed.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DAPP_ID=<id> -DVERSION=<version>
#         [-DDESKTOP_FILE_VALIDATE=<path>] [-DAPPSTREAMCLI=<path>] -P CheckInstall.cmake
foreach(var BUILD_DIR PREFIX APP_ID VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckInstall: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(expected bin/tunecrate share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml)
foreach(size 16 22 24 32 48 64 128 256 512)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# No display is needed to answer --version.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        "${PREFIX}/bin/tunecrate" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE printed)
if(NOT result EQUAL 0 OR NOT printed STREQUAL "Tunecrate ${VERSION}\n")
  message(FATAL_ERROR "tunecrate --version gave ${result}: \"${printed}\"")
endif()

if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/${APP_ID}.desktop"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate rejected the desktop entry")
  endif()
endif()
if(APPSTREAMCLI)
  execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${PREFIX}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli rejected the installed metadata")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
