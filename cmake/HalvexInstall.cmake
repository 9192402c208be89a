# Install rules and the Debian package.
#
#   cmake --install <build> [--prefix <dir>]      (the prefix defaults to /usr/local)
#     <prefix>/<libdir>/halvex-plugin/libhalvex_plugin.so   the plug-in; it reads halvex_plugin.conf beside itself
#     <prefix>/include/halvex_plugin.h                      the host interface
#     <prefix>/share/doc/halvex-plugin/examples/halvex_plugin.conf   every setting with its default
#
#   cmake --build <build> --target package        halvex-plugin_<version>_<arch>.deb, prefix /usr
#
# The library keeps the one file name hosts load (no version suffix, no links), and
# the package's dependencies come from the built library (dpkg-shlibdeps).
set(HALVEX_PACKAGE_NAME halvex-plugin)
# Debian keeps a package's documents under share/doc/<package name>.
set(CMAKE_INSTALL_DOCDIR share/doc/${HALVEX_PACKAGE_NAME} CACHE PATH "documentation root (DATAROOTDIR/doc/${HALVEX_PACKAGE_NAME})")
include(GNUInstallDirs)

set(HALVEX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${HALVEX_PACKAGE_NAME})
install(TARGETS halvex_plugin
  LIBRARY DESTINATION ${HALVEX_INSTALL_PLUGINDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/include/halvex_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/plugin/halvex_plugin.conf.example
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  RENAME halvex_plugin.conf)

set(HALVEX_PACKAGE_MAINTAINER "Halvex plug-in maintainers <halvex-plugin@example.invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HALVEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${HALVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Halvex device plug-in for video recording servers")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A shared library that a video recording server loads to drive Halvex network"
  "cameras, PTZ domes and encoders: live video and audio, PTZ, alarms, switches,"
  "talk-back, configuration, firmware upgrade and import of recorded video."
  "The package holds the library, its C header and a sample settings file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
