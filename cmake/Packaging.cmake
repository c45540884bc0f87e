# Installation as a Debian program, and the .deb that CPack builds from it.
#
#   cmake --install build --prefix /usr     the programs, menu entry, icons, metainfo, manual pages,
#                                            the README and the backup report's example
#   (cd build && cpack)                      quorrin-monitor_<version>_<arch>.deb
include(GNUInstallDirs)

set(QUORRIN_APP_ID org.quorrin.Monitor)
set(QUORRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quorrin-monitor)

# Whatever programs this tree builds.
foreach(program quorrin-monitor quorrin-store quorrin-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# Helpers the programs run, found in <prefix>/libexec/quorrin beside <prefix>/bin.
if(TARGET quorrin-askpass)
  install(TARGETS quorrin-askpass RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorrin)
endif()

install(FILES data/${QUORRIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/${QUORRIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/quorrin-monitor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG icons are drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_files "")
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/quorrin-monitor.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/data/icons/quorrin-monitor.svg
      DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/quorrin-monitor.svg
      COMMENT "Drawing the ${size}x${size} icon")
    list(APPEND icon_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(quorrin-icons ALL DEPENDS ${icon_files})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the PNG icons are not built or installed")
endif()

# Manual pages and the changelog, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
file(GLOB manual_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/man/*.1)
set(compressed "")
foreach(page ${manual_pages})
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9nc ${page} > ${gz}
    DEPENDS ${page})
  list(APPEND compressed ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/data/doc/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/doc/changelog)
list(APPEND compressed ${changelog})
# The README is the user's guide; compressed as Debian keeps documents larger than 4 KiB.
set(readme ${CMAKE_BINARY_DIR}/doc/README.md.gz)
add_custom_command(OUTPUT ${readme}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/README.md > ${readme}
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
list(APPEND compressed ${readme})
add_custom_target(quorrin-docs ALL DEPENDS ${compressed})
install(FILES ${changelog} ${readme} data/doc/copyright DESTINATION ${QUORRIN_DOC_DIR})
# The example that writes a server's backup report, as the README describes it.
install(FILES data/doc/examples/backup-report DESTINATION ${QUORRIN_DOC_DIR}/examples)
# The Prometheus check as a systemd service and timer, where Debian 12 keeps the packages' units.
# Installed, not enabled: the package has no maintainer scripts that would start them.
install(FILES data/systemd/quorrin-check-prometheus.service data/systemd/quorrin-check-prometheus.timer
        DESTINATION /lib/systemd/system)

# What lintian reports of the package and is not a fault, each with its reason.
install(FILES data/lintian/quorrin-monitor DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorrin-monitor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quorrin maintainers <maintainers@users.noreply.c-seed-06199bae.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for Linux servers reached over SSH")
# The lines under the summary; CPack indents them and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quorrin Remote Server Monitor checks a handful of Linux servers over SSH
with plink and shows in one grid whether each answered, its uptime, what
its backup report says and whether its software-RAID status still equals
an accepted baseline. Cells that need attention are painted red.

The servers are kept in a local store with their passwords enciphered;
quorrin-store creates the store and adds servers from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries are found from the binaries; what they start or load at run time is named here:
# the SSH client, and the plugin through which Qt reaches the display.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "putty-tools, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "putty, openssh-client, xterm | x-terminal-emulator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
