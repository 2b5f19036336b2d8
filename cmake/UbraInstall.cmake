# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package of the plugin.
#   cmake --install <build> [--prefix P]: the plugin into lib/<multiarch>/nymea/plugins/, ubra-sim
#   and ubractl into bin/.
#   cpack (./ubra package): nymea-plugin-ubra_<version>_<arch>.deb with the plugin file only.
include(GNUInstallDirs)
# GNUInstallDirs gives lib/<multiarch> only for the prefix /usr; the platform looks for plugins
# there whatever the prefix, so the multiarch folder is used for every prefix on Debian.
set(UBRA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT UBRA_INSTALL_LIBDIR MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}")
    set(UBRA_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(UBRA_INSTALL_PLUGINDIR ${UBRA_INSTALL_LIBDIR}/nymea/plugins)

# The plugin finds libnymea where the platform's packages put it; it carries no RPATH.
if(TARGET integrationpluginubra)
    install(TARGETS integrationpluginubra LIBRARY DESTINATION ${UBRA_INSTALL_PLUGINDIR} COMPONENT plugin)
endif()
foreach(tool ubra-sim ubractl)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    endif()
endforeach()

set(UBRA_PACKAGE_MAINTAINER "nymea UBRA integration maintainers <ubra-plugin@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nymea-plugin-ubra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME nymea-plugin-ubra)
set(CPACK_DEBIAN_PLUGIN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${UBRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nymea integration plugin for the UBRA load-management backend")
# The summary above is the first line of the Description field; CPack indents these lines.
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "Links the nymea platform to the UBRA backend (HTTP/JSON) that runs a group of
EV wallboxes over OCPP: one gateway thing per group, one wallbox thing per
station with its measurements, and the energy manager's current limits and
charging switch sent back to the backend.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# As the platform's own plugins: libnymea of the 1.8 series (plugin API 7.4). A platform built
# from source here has no package that dpkg-shlibdeps could name, so the dependency is written
# out and its library is searched as a private one.
# libcurl4 as well: dpkg-shlibdeps names it by the symbols used, but the options the backend
# client sets (CURLOPT_PROTOCOLS_STR) came with 7.85.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnymea1 (>= 1.8.0), libnymea1 (<< 1.9), libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${NYMEA_LIBDIR})
include(CPack)
