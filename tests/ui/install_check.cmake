# Installs the build into a scratch prefix and checks the window's files: the program with its
# crash watcher and logo in one folder, the link in bin, the desktop entry and its icon.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
include(GNUInstallDirs)
foreach(f ${CMAKE_INSTALL_LIBDIR}/vpn-korvi/vpn-korvi ${CMAKE_INSTALL_LIBDIR}/vpn-korvi/korvi-cli
          ${CMAKE_INSTALL_LIBDIR}/vpn-korvi/logo.png ${CMAKE_INSTALL_LIBDIR}/vpn-korvi/logo.ico
          ${CMAKE_INSTALL_LIBDIR}/vpn-korvi/logo.svg
          bin/vpn-korvi share/applications/vpn-korvi.desktop share/icons/hicolor/256x256/apps/vpn-korvi.png)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/vpn-korvi.desktop entry)
foreach(line "Exec=vpn-korvi" "Icon=vpn-korvi" "Type=Application")
  list(FIND entry "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
