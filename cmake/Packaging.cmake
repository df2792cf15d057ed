# What the installation adds around the programs (the window's manual page, the file type of
# .forge archives) and the Debian package: `cpack -G DEB` in the build folder writes
# vorlen_VERSION_ARCH.deb of what `cmake --install` installs, under /usr, with the copyright file
# and the changelog Debian asks for in its documentation folder.
set(VORLEN_PACKAGE_MAINTAINER "Vorlen developers <vorlen@example.invalid>" CACHE STRING
  "Maintainer field of the Debian package: NAME <ADDRESS>")
# The field takes a name and an address; a name alone (as an older cache may hold) gets the
# placeholder address.
if(VORLEN_PACKAGE_MAINTAINER MATCHES "<[^<>@ ]+@[^<> ]+>$")
  set(_maintainer "${VORLEN_PACKAGE_MAINTAINER}")
else()
  set(_maintainer "${VORLEN_PACKAGE_MAINTAINER} <vorlen@example.invalid>")
endif()

if(VORLEN_GUI AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_window_manpage ${PROJECT_BINARY_DIR}/vorlen.1.gz)
  add_custom_command(OUTPUT ${_window_manpage}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_manpage.py --page
      ${PROJECT_SOURCE_DIR}/host/resources/vorlen.1 ${PROJECT_VERSION} ${_window_manpage}
    DEPENDS ${PROJECT_SOURCE_DIR}/host/resources/vorlen.1 ${PROJECT_SOURCE_DIR}/cmake/make_manpage.py VERBATIM)
  add_custom_target(vorlen-manpage ALL DEPENDS ${_window_manpage})
  install(FILES ${_window_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Named after the package, as shared-mime-info's packages folder wants.
  install(FILES ${PROJECT_SOURCE_DIR}/host/resources/vorlen-forge.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME vorlen.xml)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlen)
set(CPACK_PACKAGE_VENDOR Kestrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game data archive tool with a plug-in for Prince of Persia (2008)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of the upstream version: a package with a changelog.Debian of its own.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${_maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vorlen is a game-neutral window, and vorlen-cli its command line, that\n\
open, extract and rebuild the data archives of games through plug-ins.\n\
Its plug-in Irvane handles the .forge archives of Prince of Persia (2008)\n\
and the datafiles inside them.")
# Qt 6 Widgets, liblzo2, zlib, xcb and the C++ runtime, with versions, from the libraries the programs
# and the plug-in link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The copyright file and the changelog go into the package only (a component that a plain
# `cmake --install` leaves out), in the documentation folder Debian names after the package.
set(_debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${_debian_doc})
string(TIMESTAMP _year "%Y" UTC)
file(WRITE ${_debian_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vorlen
Upstream-Contact: ${_maintainer}

Files: *
Copyright: ${_year} Vorlen developers
License: GPL-2+
 This program is free software; you can redistribute it and/or modify it under the terms of the
 GNU General Public License as published by the Free Software Foundation; either version 2 of the
 License, or (at your option) any later version.
 .
 This program is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY;
 without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See
 the GNU General Public License for more details.
 .
 On Debian systems, the full text of the GNU General Public License version 2 can be found in
 the file /usr/share/common-licenses/GPL-2.
")
# One entry for the packaged version; its date is the day of the build (SOURCE_DATE_EPOCH's when
# set).
string(TIMESTAMP _changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(WRITE ${_debian_doc}/changelog.Debian
"vorlen (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Packaged from the project's sources with CPack.

 -- ${_maintainer}  ${_changelog_date}
")
find_program(VORLEN_GZIP gzip)
if(VORLEN_GZIP AND NOT CMAKE_CROSSCOMPILING)
  add_custom_command(OUTPUT ${_debian_doc}/changelog.Debian.gz
    COMMAND ${VORLEN_GZIP} -9nkf ${_debian_doc}/changelog.Debian
    DEPENDS ${_debian_doc}/changelog.Debian VERBATIM)
  add_custom_target(vorlen-debian-changelog ALL DEPENDS ${_debian_doc}/changelog.Debian.gz)
  install(FILES ${_debian_doc}/copyright ${_debian_doc}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# Every component in the one package, each installed by name: the programs' (unnamed) and the
# package's own files.
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
