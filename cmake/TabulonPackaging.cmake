# The Debian package, built by `cpack` in a build folder (scripts/package builds the Release one). Shared
# library dependencies are computed by dpkg-shlibdeps from the binary; only what no library link shows is
# named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tabulon")
set(CPACK_PACKAGE_VENDOR "Tabulon developers")
set(CPACK_PACKAGE_CONTACT "Tabulon developers <tabulon@localhost>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for SQLite, MySQL and PostgreSQL databases")
set(CPACK_PACKAGE_DESCRIPTION
  "Tabulon opens SQLite files and connects to MySQL, MariaDB and PostgreSQL servers. Tables are paged \
in a grid with a sort and a filter; edits, inserts and deletes are staged, previewed as SQL and applied \
as one checked transaction; free SQL runs with a row limit, a time-out and cancellation.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "database")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Saved server passwords need a Secret Service; native Wayland windows need Qt's Wayland plugin (without
# it Qt falls back to XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-wayland")
if(TABULON_WEB_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TABULON_WEB_URL}")
endif()
# The MIME, desktop and icon caches are refreshed by the triggers of shared-mime-info, desktop-file-utils
# and the icon theme packages; the package needs no scripts of its own.
include(CPack)
