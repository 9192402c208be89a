# Install rules and the Debian package.
#
#   cmake --install <build> [--prefix <dir>]      (the prefix defaults to /usr/local)
#     <prefix>/<libdir>/halvex-plugin/libhalvex_plugin.so   the plug-in
#     <prefix>/<libdir>/pkgconfig/halvex-plugin.pc          plugindir and includedir (relocatable)
#     <prefix>/include/halvex_plugin.h                      the host interface
#     <prefix>/share/doc/halvex-plugin/examples/halvex_plugin.conf   every setting with its default
#
#   cmake --build <build> --target package        halvex-plugin_<version>_<arch>.deb
#     builds the library only (in parallel, as the build tool runs) and packages the
#     "deb" install component, whatever the build tree's prefix:
#     /usr/lib/<multiarch>/halvex-plugin/libhalvex_plugin.so, /usr/include/halvex_plugin.h,
#     /usr/lib/<multiarch>/pkgconfig/halvex-plugin.pc, /etc/halvex-plugin/halvex_plugin.conf
#     (a conffile, mode 0640), and copyright and changelog.gz in /usr/share/doc/halvex-plugin;
#     the library goes in stripped, and its debug information into a second package,
#     halvex-plugin-dbgsym_<version>_<arch>.deb, as /usr/lib/debug/.build-id/<xx>/<rest>.debug.
#     Every time in both is the newest changelog entry's: two builds of one commit give
#     the same files.
#
# The library keeps the one file name hosts load (no version suffix, no links); it sits
# in a directory of its own, which is not the linker's, so the package runs no ldconfig.
# The package's dependencies come from the built library (dpkg-shlibdeps).
set(HALVEX_PACKAGE_NAME halvex-plugin)
# Debian keeps a package's documents under share/doc/<package name>.
set(CMAKE_INSTALL_DOCDIR share/doc/${HALVEX_PACKAGE_NAME} CACHE PATH "documentation root (DATAROOTDIR/doc/${HALVEX_PACKAGE_NAME})")
include(GNUInstallDirs)
set(HALVEX_PACKAGE_MAINTAINER "Halvex plug-in maintainers <halvex-plugin@example.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

# pkg-config file: where the plug-in and its header are; no Libs, nothing links it.
function(halvex_write_pc out prefix plugindir includedir)
  set(HALVEX_PC_PREFIX ${prefix})
  set(HALVEX_PC_PLUGINDIR ${plugindir})
  set(HALVEX_PC_INCLUDEDIR ${includedir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/halvex-plugin.pc.in ${out} @ONLY)
endfunction()

# --- cmake --install --------------------------------------------------------------
set(HALVEX_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/${HALVEX_PACKAGE_NAME})
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The prefix as seen from the .pc file, so that any --prefix gives right paths.
file(RELATIVE_PATH _pc_up /${_pc_dir} /)
string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
halvex_write_pc(${PROJECT_BINARY_DIR}/packaging/install/halvex-plugin.pc "\${pcfiledir}/${_pc_up}"
  "\${prefix}/${HALVEX_INSTALL_PLUGINDIR}" "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")

install(TARGETS halvex_plugin
  LIBRARY DESTINATION ${HALVEX_INSTALL_PLUGINDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${HALVEX_PUBLIC_INCLUDE_DIR}/halvex_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/install/halvex-plugin.pc DESTINATION ${_pc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/plugin/halvex_plugin.conf.example
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  RENAME halvex_plugin.conf)

# --- the Debian package: the "deb" component, paths from the root --------------------
set(HALVEX_DEB_MULTIARCH ${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT HALVEX_DEB_MULTIARCH)
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE HALVEX_DEB_MULTIARCH
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT HALVEX_DEB_MULTIARCH)
  set(HALVEX_DEB_MULTIARCH x86_64-linux-gnu)
endif()
set(_deb_libdir usr/lib/${HALVEX_DEB_MULTIARCH})
set(_deb_doc usr/share/doc/${HALVEX_PACKAGE_NAME})
set(_deb_files ${PROJECT_BINARY_DIR}/packaging/deb)
halvex_write_pc(${_deb_files}/halvex-plugin.pc /usr "\${prefix}/lib/${HALVEX_DEB_MULTIARCH}/${HALVEX_PACKAGE_NAME}"
  "\${prefix}/include")

set(HALVEX_DEB_ARCH "")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE HALVEX_DEB_ARCH
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT HALVEX_DEB_ARCH)
  set(HALVEX_DEB_ARCH amd64)
endif()

# The changelog's newest entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^${HALVEX_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not ${PROJECT_VERSION}: ${_changelog_top}")
endif()
# Every time in the package is the newest changelog entry's (SOURCE_DATE_EPOCH for
# CPack), so two builds of one commit give the same package.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
execute_process(COMMAND dpkg-parsechangelog -l ${PROJECT_SOURCE_DIR}/packaging/changelog -S Timestamp
  OUTPUT_VARIABLE HALVEX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE _changelog_error RESULT_VARIABLE _changelog_rc)
if(NOT _changelog_rc EQUAL 0 OR NOT HALVEX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: no time in the newest entry (dpkg-parsechangelog: ${_changelog_error})")
endif()
# Compressed as Debian wants it: best compression, no name or time stamp in it.
add_custom_command(OUTPUT ${_deb_files}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${_deb_files}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(halvex_deb_changelog DEPENDS ${_deb_files}/changelog.gz)

# The copyright file: the licence's own notice, in the machine-readable format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
string(REGEX MATCH "Licensed under the Apache License[^\n]*\n([^\n]*\n)*[^\n]*limitations under the License\\." _notice "${_license}")
if(NOT _notice)
  message(FATAL_ERROR "LICENSE: the Apache License 2.0 notice was not found")
endif()
string(REGEX REPLACE "\n[ ]*" "\n" _notice "${_notice}")
string(REPLACE "\n\n" "\n.\n" _notice "${_notice}")
string(APPEND _notice "\n.\nOn Debian systems, the complete text of the Apache License, Version 2.0 can be\nfound in \"/usr/share/common-licenses/Apache-2.0\".")
string(REPLACE "\n" "\n " HALVEX_LICENSE_NOTICE " ${_notice}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${_deb_files}/copyright @ONLY)
file(WRITE ${_deb_files}/control/conffiles "/etc/${HALVEX_PACKAGE_NAME}/halvex_plugin.conf\n")

# The packaged library: stripped, with a link to its debug information, which goes
# into the -dbgsym package.
set(_deb_library ${_deb_files}/lib/libhalvex_plugin.so)
set(_deb_debug ${_deb_files}/libhalvex_plugin.debug)
add_custom_command(OUTPUT ${_deb_library} ${_deb_debug}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_deb_files}/lib
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/split-debug-info $<TARGET_FILE:halvex_plugin> ${_deb_library} ${_deb_debug}
  DEPENDS halvex_plugin ${PROJECT_SOURCE_DIR}/packaging/split-debug-info
  COMMENT "Splitting the packaged library from its debug information"
  VERBATIM)
add_custom_target(halvex_deb_library DEPENDS ${_deb_library} ${_deb_debug})
install(FILES ${_deb_library}
  DESTINATION ${_deb_libdir}/${HALVEX_PACKAGE_NAME}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${HALVEX_PUBLIC_INCLUDE_DIR}/halvex_plugin.h DESTINATION usr/include COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_deb_files}/halvex-plugin.pc DESTINATION ${_deb_libdir}/pkgconfig COMPONENT deb EXCLUDE_FROM_ALL)
# The settings file holds the identity key once it is configured: not world-readable.
install(FILES ${PROJECT_SOURCE_DIR}/plugin/halvex_plugin.conf.example
  DESTINATION etc/${HALVEX_PACKAGE_NAME}
  RENAME halvex_plugin.conf
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
  COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${_deb_files}/copyright ${_deb_files}/changelog.gz DESTINATION ${_deb_doc} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION usr/share/lintian/overrides
  RENAME ${HALVEX_PACKAGE_NAME} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${HALVEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${HALVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Halvex device plug-in for video recording servers")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A shared library that a video recording server loads to drive Halvex network"
  "cameras, PTZ domes and encoders: live video and audio, PTZ, alarms, switches,"
  "talk-back, configuration, firmware upgrade and import of recorded video."
  "The package holds the library, its C header, a pkg-config file that names"
  "their directories, and the settings file in /etc/halvex-plugin.")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
# The library is stripped already (halvex_deb_library).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${HALVEX_DEB_ARCH})
# Directories the package creates get one mode, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_deb_files}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack installs after building "preinstall", which depends on the whole tree unless
# this is set; the install rules need only the library, which the target below builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
# A configuration file of its own name, so that CMake makes no "package" target that
# would build the whole tree first; the target below builds what the package holds.
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/HalvexCPackConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/HalvexCPackSourceConfig.cmake)
include(CPack)
# CMake reserves the name while a tree holds CPack's usual file (an older build tree may).
file(REMOVE ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HALVEX_SOURCE_DATE_EPOCH}
    ${CMAKE_CPACK_COMMAND} --config ${CPACK_OUTPUT_CONFIG_FILE} -B ${PROJECT_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${HALVEX_SOURCE_DATE_EPOCH}
    ${PROJECT_SOURCE_DIR}/packaging/dbgsym-package ${_deb_debug} ${HALVEX_PACKAGE_NAME} ${PROJECT_VERSION}
    ${HALVEX_DEB_ARCH} ${HALVEX_PACKAGE_MAINTAINER}
    ${PROJECT_BINARY_DIR}/${HALVEX_PACKAGE_NAME}-dbgsym_${PROJECT_VERSION}_${HALVEX_DEB_ARCH}.deb
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Debian packages of the plug-in and of its debug information"
  USES_TERMINAL VERBATIM)
add_dependencies(package halvex_plugin halvex_deb_changelog halvex_deb_library)
