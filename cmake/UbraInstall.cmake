# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package of the plugin.
#   cmake --install <build> [--prefix P]: the plugin into lib/<multiarch>/nymea/plugins/, the
#   plugin API library into lib/<multiarch>/, integration-host and ubra-sim into bin/.
#   cpack (./ubra package): nymea-plugin-ubra_<version>_<arch>.deb with the plugin component.
include(GNUInstallDirs)
# GNUInstallDirs gives lib/<multiarch> only for the prefix /usr; the platform looks for plugins
# there whatever the prefix, so the multiarch folder is used for every prefix on Debian.
set(UBRA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT UBRA_INSTALL_LIBDIR MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}")
    set(UBRA_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(UBRA_INSTALL_PLUGINDIR ${UBRA_INSTALL_LIBDIR}/nymea/plugins)

# Installed binaries find the plugin API library relative to themselves, whatever the prefix.
if(TARGET ubra-platform)
    install(TARGETS ubra-platform LIBRARY DESTINATION ${UBRA_INSTALL_LIBDIR} COMPONENT plugin)
endif()
if(TARGET integrationpluginubra)
    set_target_properties(integrationpluginubra PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
    install(TARGETS integrationpluginubra LIBRARY DESTINATION ${UBRA_INSTALL_PLUGINDIR} COMPONENT plugin)
endif()
foreach(tool integration-host ubra-sim)
    if(TARGET ${tool})
        set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${UBRA_INSTALL_LIBDIR}")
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
# The plugin API library ships in the same package; dpkg-shlibdeps looks for it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
include(CPack)
