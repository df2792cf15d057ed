# The Debian package: `cpack -G DEB` in the build folder writes vorlen_VERSION_ARCH.deb of what
# `cmake --install` installs, under /usr.
set(VORLEN_PACKAGE_MAINTAINER "Vorlen maintainers" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlen)
set(CPACK_PACKAGE_VENDOR Kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tool for the data archives of games, with a plug-in for Prince of Persia (2008)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORLEN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vorlen is a game-neutral window, and vorlen-cli its command line, that open, extract and\n\
rebuild the data archives of games through plug-ins. Its plug-in Irvane handles the .forge\n\
archives of Prince of Persia (2008) and the datafiles inside them.")
# Qt 6 Widgets, liblzo2, xcb and the C++ runtime, with versions, from the libraries the programs
# and the plug-in link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
