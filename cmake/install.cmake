# Installation (cmake --install, and the Debian package built from it): the four programs,
# the man pages, the documents and examples, the copyright file (LICENSE's text) and the
# changelog, the emulator's user service and bash completion. Tests, benchmarks and fuzz targets are never installed.
set(TVL_PACKAGE_NAME talvane-utilities)
set(CMAKE_INSTALL_DOCDIR "share/doc/${TVL_PACKAGE_NAME}" CACHE PATH "documentation (DATAROOTDIR/doc/talvane-utilities)")
include(GNUInstallDirs)
set(TVL_INSTALL_UNITDIR "lib/systemd/user" CACHE PATH "systemd user units (relative to the prefix)")
set(TVL_INSTALL_COMPLETIONDIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" CACHE PATH
    "bash completion scripts")

set(TVL_PACKAGE_MAINTAINER_DEFAULT "Talvane utilities authors <talvane-utilities@example.org>")
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(TVL_PACKAGE_MAINTAINER_DEFAULT "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(TVL_MAINTAINER "${TVL_PACKAGE_MAINTAINER_DEFAULT}" CACHE STRING
    "the package's maintainer, \"Name <address>\" (default: DEBFULLNAME <DEBEMAIL> where both are set)")

set(TVL_PROGRAMS talvane tvldebug qsubmit remrun)
install(TARGETS ${TVL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages and the unit name installed paths, and the prefix is known only at install
# time (cmake --install --prefix, or /usr inside the package): cmake/install_paths.cmake
# writes them then. docs/NAME.S goes to MANDIR/manS.
install(CODE "
  set(TVL_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(TVL_STAGE_DIR \"${CMAKE_BINARY_DIR}/install-paths\")
  set(TVL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TVL_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(TVL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(TVL_UNITDIR \"${TVL_INSTALL_UNITDIR}\")
  set(TVL_COMPLETIONDIR \"${TVL_INSTALL_COMPLETIONDIR}\")
  set(TVL_MAINTAINER \"${TVL_MAINTAINER}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_paths.cmake)

file(GLOB TVL_DOC_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${TVL_DOC_SOURCES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)

# bash-completion loads a command's completion from a file named after the command; one
# script serves all four.
foreach(program ${TVL_PROGRAMS})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/talvane-utilities.bash
          DESTINATION ${TVL_INSTALL_COMPLETIONDIR} RENAME ${program})
endforeach()

# Debian's lintian overrides: packaging/lintian-overrides says why each is there.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${TVL_PACKAGE_NAME})
