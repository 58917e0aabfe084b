# The installed tree: bin/ (Halvora, halvora-cli and the lower-case launcher), lib/halvora/ (the
# filter plug-in, its host and the GIMP filter), share/halvora/ (cmake/HalvoraData.cmake) and
# what a desktop expects: the desktop entry, icons, AppStream metainfo, MIME types, manual pages
# and shell completions. The programs find their data from their own folder in either tree.

# lib/halvora, not the multiarch library folder: the plug-in finds the program two levels up.
install(TARGETS Halvora halvora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pshost RUNTIME DESTINATION lib/halvora)
install(TARGETS HalvoraPlugin LIBRARY DESTINATION lib/halvora)
if(TARGET halvora-gimp)
  install(TARGETS halvora-gimp RUNTIME DESTINATION lib/halvora)
endif()

# "halvora", what a terminal user types: a script that starts Halvora under its own name (a
# link would make "halvora" the program's name, its window class and message captions).
add_custom_target(halvora_launcher ALL
  ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/desktop/halvora ${CMAKE_BINARY_DIR}/bin/halvora VERBATIM)
install(PROGRAMS data/desktop/halvora DESTINATION ${CMAKE_INSTALL_BINDIR})

# The plug-in finds the installed program by itself (lib/halvora/../../bin); a direct install
# also names it in the user's registry file, which a package build (DESTDIR, CPack's staging
# folder) must not touch.
install(CODE "if(NOT DEFINED ENV{DESTDIR} AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
  set(HALVORA_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Halvora\")
  include(\"${PROJECT_SOURCE_DIR}/plugin/RegisterProgram.cmake\")
endif()")

# Desktop integration.
set(_desktop ${PROJECT_SOURCE_DIR}/data/desktop)
install(FILES ${_desktop}/org.halvora.Halvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/org.halvora.Halvora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_desktop}/halvora.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${_desktop}/icons/halvora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256 512)
  install(FILES ${_desktop}/icons/${size}/halvora.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and completions, made by halvora-cli from its option table.
set(_generated ${CMAKE_BINARY_DIR}/share)
set(_outputs
  ${_generated}/man/halvora-cli.1 ${_generated}/man/Halvora.1
  ${_generated}/completion/halvora-cli ${_generated}/completion/_halvora-cli ${_generated}/completion/halvora-cli.fish)
add_custom_command(OUTPUT ${_outputs}
  COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:halvora-cli> -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${_generated}
    -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/HalvoraManuals.cmake
  DEPENDS halvora-cli ${PROJECT_SOURCE_DIR}/cmake/HalvoraManuals.cmake
    ${PROJECT_SOURCE_DIR}/man/halvora-cli.1.in ${PROJECT_SOURCE_DIR}/man/Halvora.1.in
  VERBATIM)
add_custom_target(halvora_manuals ALL DEPENDS ${_outputs})
install(FILES ${_generated}/man/halvora-cli.1 ${_generated}/man/Halvora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_generated}/completion/halvora-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${_generated}/completion/_halvora-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${_generated}/completion/halvora-cli.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

include(cmake/HalvoraPackage.cmake)
