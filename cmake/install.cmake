# Install rules and the Debian package (make package). The binary goes to
# games/ and finds its assets in ../share/ninefold (app/asset_root.cpp), so a
# staging copy under DESTDIR runs as the installed one does.
include(GNUInstallDirs)

set(NINEFOLD_APP_ID org.ninefold.ninefold)
set(DIST ${CMAKE_CURRENT_SOURCE_DIR}/dist)

# Debian's games live in games/ (on players' PATH); the assets are found
# from there in ../share/ninefold.
install(TARGETS ninefold RUNTIME DESTINATION games)
install(FILES ${DIST}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ninefold)
install(DIRECTORY assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ninefold)
# The balancing report's drawing script, which the installed program runs
# with python3 itself: a module without its #! line, so the package holds no
# script that would need python3 to install the game.
file(READ ${CMAKE_SOURCE_DIR}/tools/balance-report REPORT_SCRIPT)
string(REGEX REPLACE "^#![^\n]*\n" "" REPORT_SCRIPT "${REPORT_SCRIPT}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/balance_report.py "${REPORT_SCRIPT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/balance-report)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/balance_report.py DESTINATION ${CMAKE_INSTALL_DATADIR}/ninefold-tools)
install(FILES ${DIST}/${NINEFOLD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${DIST}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

configure_file(${DIST}/${NINEFOLD_APP_ID}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${NINEFOLD_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${NINEFOLD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page is the program's own --help and --version, so it cannot
# drift from the options.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
if(HELP2MAN AND GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/ninefold.6)
  add_custom_command(OUTPUT ${MAN_PAGE}.gz
    COMMAND ${HELP2MAN} --no-info --section=6 --source=Ninefold --include=${DIST}/ninefold.h2m
            "--name=a 9x9 block puzzle game" --output=${MAN_PAGE} $<TARGET_FILE:ninefold>
    # help2man knows no keys or exit status heading and would nest them
    # under OPTIONS; the help's own file list is the FILES section's.
    COMMAND sed -i -e "s/^[.]SS \"Exit status:\"/.SH \"EXIT STATUS\"/" -e "s/^[.]SS \"Keys:\"/.SH KEYS/"
            -e "s/^[.]SS \"Files:\"/.SS \"Log and store\"/" ${MAN_PAGE}
    COMMAND ${GZIP} -9nf ${MAN_PAGE}
    DEPENDS ninefold ${DIST}/ninefold.h2m
    COMMENT "Writing the manual page from --help"
    VERBATIM)
  add_custom_target(ninefold_man ALL DEPENDS ${MAN_PAGE}.gz)
  install(FILES ${MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
  message(STATUS "help2man not found: no manual page (tools/install-deps installs it)")
endif()

# Debian wants its changelog compressed, without a time stamp in the gzip header.
set(CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${CHANGELOG_GZ}
  COMMAND ${GZIP} -9nc ${DIST}/changelog > ${CHANGELOG_GZ}
  DEPENDS ${DIST}/changelog)
add_custom_target(ninefold_changelog ALL DEPENDS ${CHANGELOG_GZ})
install(FILES ${DIST}/copyright ${CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ninefold)
set(CPACK_PACKAGE_VENDOR "The Ninefold developers")
set(CPACK_PACKAGE_CONTACT "The Ninefold developers <maintainers@users.noreply.c-seed-88de12ad.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calm 9x9 block puzzle game")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps; the fonts are opened by path at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-wqy-microhei")
# The balancing report (ninefold --balance N --report DIR) draws its plots with it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Three pieces are dealt; drag one onto the 9x9 board, and every full row,
full column and full 3x3 box clears and scores. Clears in a row build a
combo, and the game is over when no waiting piece fits anywhere.

The game saves after every move and continues after a restart.")
include(CPack)
