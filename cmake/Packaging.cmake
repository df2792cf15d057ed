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
  # The desktop reads the file type and the menu entry from the databases of the prefix's share
  # folder: a whole `cmake --install` brings them up to date where the tools are there, and says
  # what to run where they are not. A staged install (DESTDIR, or the package's components)
  # leaves that to the system: the Debian package gets it from the triggers of shared-mime-info
  # and desktop-file-utils.
  set(_register_code [[
    set(_share "@CMAKE_INSTALL_DATADIR@")
    if(NOT IS_ABSOLUTE "${_share}")
      set(_share "${CMAKE_INSTALL_PREFIX}/${_share}")
    endif()
    set(_register "update-mime-database '${_share}/mime' and update-desktop-database '${_share}/applications'")
    if(NOT "$ENV{DESTDIR}" STREQUAL "" OR DEFINED CMAKE_INSTALL_COMPONENT)
      message(STATUS "Staged install: run ${_register} where it is installed, for the .forge file type and the menu entry")
    else()
      find_program(_mime update-mime-database)
      find_program(_desktop update-desktop-database)
      if(_mime AND _desktop)
        execute_process(COMMAND ${_mime} "${_share}/mime" RESULT_VARIABLE _mime_result)
        execute_process(COMMAND ${_desktop} "${_share}/applications" RESULT_VARIABLE _desktop_result)
        if(_mime_result EQUAL 0 AND _desktop_result EQUAL 0)
          message(STATUS "Registered the .forge file type and the menu entry in ${_share}")
        else()
          message(WARNING "Registering the .forge file type and the menu entry failed; run ${_register}")
        endif()
      else()
        message(STATUS "For the .forge file type and the menu entry, run ${_register} (from shared-mime-info and desktop-file-utils)")
      endif()
    endif()
  ]])
  string(CONFIGURE "${_register_code}" _register_code @ONLY)
  install(CODE "${_register_code}")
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
# Qt 6 Widgets, liblzo2, libspng, libsquish, zlib, xcb and the C++ runtime, with versions, from the libraries the programs
# and the plug-in link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The copyright file and the changelog go into the package only (a component that a plain
# `cmake --install` leaves out), in the documentation folder Debian names after the package.
set(_debian_doc ${PROJECT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${_debian_doc})
string(TIMESTAMP _year "%Y" UTC)
# Debian's copyright file: the project's licence, the vendored stb_image_write of the source,
# and the licences of the libraries the programs and the plug-in link.
file(WRITE ${_debian_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vorlen
Upstream-Contact: ${_maintainer}
Comment: The programs and the plug-in link these libraries of Debian's, each under its own
 licence, whose full terms the copyright file of its package in /usr/share/doc gives:
 liblzo2 (liblzo2-2), GPL-2+; Qt 6 Core, Gui, OpenGL, OpenGLWidgets and Widgets (libqt6core6
 and the other libqt6 packages), LGPL-3; libxcb (libxcb1), X11 (MIT); the C++ and GCC runtimes
 (libstdc++6, libgcc-s1), GPL-3+ with the GCC Runtime Library Exception; libspng (libspng0),
 which the plug-in reads PNG pictures with, BSD-2-Clause; libsquish (libsquish0), which it encodes
 DXT blocks with, Expat (MIT); zlib (zlib1g), which deflates its PNG files, Zlib.

Files: *
Copyright: ${_year} Vorlen developers
License: GPL-2+

Files: third_party/stb/*
Copyright: 2017 Sean Barrett
License: public-domain or Expat
Comment: stb_image_write 1.16, in the source for a benchmark that measures the plug-in's PNG
 writer against it; nothing this package holds is built from it.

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

License: public-domain
 This is free and unencumbered software released into the public domain.
 .
 Anyone is free to copy, modify, publish, use, compile, sell, or distribute this
 software, either in source code form or as a compiled binary, for any purpose,
 commercial or non-commercial, and by any means.
 .
 In jurisdictions that recognize copyright laws, the author or authors of this
 software dedicate any and all copyright interest in the software to the public
 domain. We make this dedication for the benefit of the public at large and to
 the detriment of our heirs and successors. We intend this dedication to be an
 overt act of relinquishment in perpetuity of all present and future rights to
 this software under copyright law.
 .
 THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN
 ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION
 WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.

License: Expat
 Permission is hereby granted, free of charge, to any person obtaining a copy of
 this software and associated documentation files (the \"Software\"), to deal in
 the Software without restriction, including without limitation the rights to
 use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies
 of the Software, and to permit persons to whom the Software is furnished to do
 so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in all
 copies or substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
 IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
 FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
 AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
 LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
 SOFTWARE.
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
