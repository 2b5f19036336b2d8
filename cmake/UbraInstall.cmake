# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package of the plugin.
#   cmake --install <build> [--prefix P]: the plugin into lib/<multiarch>/nymea/plugins/ and its
#   translations into translations/ there, ubra-sim and ubractl into bin/.
#   cpack (./ubra package): nymea-plugin-ubra_<version>+nymea<series>_<arch>.deb with the plugin
#   file, its translations and its copyright file, for the platform series the build is for
#   (UBRA_PLATFORM).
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
# Its translations beside it, in the plugin folder's translations/, where nymead looks first.
if(TARGET ubra-translations)
    install(DIRECTORY ${UBRA_PLUGIN_OUTPUT_DIR}/translations/ DESTINATION ${UBRA_INSTALL_PLUGINDIR}/translations
            COMPONENT plugin FILES_MATCHING PATTERN "*.qm")
endif()
foreach(tool ubra-sim ubractl)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    endif()
endforeach()

# The package's licence, in Debian's machine-readable form, where Debian policy wants it.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/nymea-plugin-ubra
        COMPONENT plugin)

# A real person or list to write to: ./ubra package takes it from DEBFULLNAME and DEBEMAIL (or
# UBRA_PACKAGE_MAINTAINER) and refuses to build a package without it; cpack does the same.
set(UBRA_PACKAGE_MAINTAINER "" CACHE STRING "Maintainer field of the Debian package: Name <address>")
# Build folders made before kept a made-up address on localhost here: that is no maintainer.
if(UBRA_PACKAGE_MAINTAINER MATCHES "@localhost>$")
    set(UBRA_PACKAGE_MAINTAINER "" CACHE STRING "Maintainer field of the Debian package: Name <address>" FORCE)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nymea-plugin-ubra)
# A plugin file loads only into the series it was built for (its API version, the metadata's
# types): each series has its own package, marked in the version and bound by the dependency.
string(REGEX REPLACE "^([0-9]+\\.[0-9]+).*" "\\1" UBRA_PLATFORM_SERIES "${UBRA_PLATFORM}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}+nymea${UBRA_PLATFORM_SERIES})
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
# As the platform's own plugins: libnymea of the series the plugin was built for, from the release
# it is tested with; README states the same. A platform built from source here has no package
# that dpkg-shlibdeps could name, so the dependency is written out and its library is searched as
# a private one. 1.8: plugin API 7.4, tested on 1.8.4. 1.15: API 9.1 from 1.15.2 on (1.15.0 has
# 9.0, 1.15.1 had 10.0 and another evcharger interface).
# libcurl4 as well: dpkg-shlibdeps names it by the symbols used, but the options the backend
# client sets (CURLOPT_PROTOCOLS_STR) came with 7.85.
if(UBRA_PLATFORM_SERIES STREQUAL "1.15")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnymea1 (>= 1.15.2), libnymea1 (<< 1.16), libcurl4 (>= 7.85.0)")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libnymea1 (>= 1.8.4), libnymea1 (<< 1.9), libcurl4 (>= 7.85.0)")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${NYMEA_LIBDIR})
include(CPack)
