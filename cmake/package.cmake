# The Debian package: after the build, `cpack -G DEB` in the build folder (build-deb in the
# README) writes talvane-utilities_<version>_<arch>.deb, which installs into /usr. Its
# Depends are computed from the programs (dpkg-shlibdeps); lintian passes it (the check in
# tests/install/test_package.sh). The maintainer is TVL_MAINTAINER (cmake/install.cmake).
set(CPACK_PACKAGE_NAME ${TVL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvane utilities")
set(CPACK_PACKAGE_CONTACT "${TVL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TVL script debugger, host command and queue clients, and their terminal emulator")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with DESTDIR and the prefix /usr, so that the paths written at install time are the
# final ones and not those of CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bash-completion loads the completion scripts: without it they do nothing, so it comes
# along unless the user declines. The user unit runs under the user's service manager,
# which pam_systemd starts at login; its Type=exec needs systemd 240.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd (>= 240), libpam-systemd (>= 240)")
# Debian's extended description: every line fits in 80 columns with its leading space.
set(CPACK_PACKAGE_DESCRIPTION "tvldebug is a full-screen source-level debugger for scripts of the TVL
command language; remrun runs one host command from the shell prompt;
qsubmit hands one TVL command line to the emulator at once or through its
background queue. talvane is the background terminal emulator the three
talk to over a Unix socket; it runs as a systemd user service
(systemctl --user enable --now talvane).")
include(CPack)
