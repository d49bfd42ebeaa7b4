# The Debian package: `cpack -G DEB` in a build directory (scripts/deb.sh
# makes one with Debian's build flags) gives kivol_VERSION_ARCH.deb.
set(KIVOL_MAINTAINER "The KIVOL developers <kivol@example.org>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivol)
set(CPACK_PACKAGE_VENDOR "The KIVOL developers")
set(CPACK_PACKAGE_CONTACT "${KIVOL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven disk-catalog manager with an 80x25 text screen")
set(CPACK_PACKAGE_DESCRIPTION
    "KIVOL reads volumes - FAT diskette and disk images, USB sticks, any\n"
    "directory - into one text catalog file, and lets you browse every file of\n"
    "every volume, write comments, search, sort, erase, print paged listings,\n"
    "and set colours, masks and the print layout. Everything is driven by\n"
    "single keystrokes on a full-screen 80x25 text display in any terminal.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is opened when an archive is first read, so the dependency
# cannot be read off the binary; 3.4.0 is the first with RAR 5 headers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.4.0)")
# lp prints through the spooler; a device or a file needs none.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | cups-bsd")
# What Debian wants beside the install tree: a compressed manual page, the
# copyright file and the changelog.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebTidy.cmake)
set(CPACK_KIVOL_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/dist/debian)
set(CPACK_KIVOL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_KIVOL_MANDIR ${CMAKE_INSTALL_MANDIR})
include(CPack)
