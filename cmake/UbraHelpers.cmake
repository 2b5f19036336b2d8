# SPDX-License-Identifier: GPL-3.0-or-later

# The sanitizer runtimes that a sanitized plugin file needs inside the uninstrumented nymead;
# tools/nymea-ns preloads UBRA_NYMEAD_PRELOAD into nymead alone. Empty in a plain build.
set(UBRA_NYMEAD_PRELOAD "")
if(UBRA_SANITIZE)
    foreach(runtime libasan.so libubsan.so)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                        OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
            message(FATAL_ERROR "UBRA_SANITIZE: the compiler names no ${runtime} (${runtime_path})")
        endif()
        string(APPEND UBRA_NYMEAD_PRELOAD " ${runtime_path}")
    endforeach()
    # With these runtimes preloaded, nymead's gettext lock (glibc's _nl_state_lock) is found
    # broken once it has started, plugin or not (a reader count below zero); a library whose
    # constructor binds a text domain, as GnuTLS does, which libcurl brings along, then hangs
    # in the dlopen of the plugin file. Preloaded too, those constructors run before.
    find_package(CURL 7.85 REQUIRED)
    string(APPEND UBRA_NYMEAD_PRELOAD " ${CURL_LIBRARIES}")
    string(STRIP "${UBRA_NYMEAD_PRELOAD}" UBRA_NYMEAD_PRELOAD)
endif()

# ubra_add_test(<name> SOURCES <files...> [LINK <targets...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>]
#               [NAMESPACE])
# Builds tst_<name> and registers it with ctest in one line. NAMESPACE runs it through
# tools/nymea-ns run, in a network namespace with only loopback: for tests that start the
# platform core, which broadcasts.
# Off where the whole ctest run is started inside that namespace already (./ubra test --valgrind,
# whose memory checker must wrap the test program itself, not the launcher script).
option(UBRA_TEST_NAMESPACE_WRAPPER "Run NAMESPACE tests through tools/nymea-ns run" ON)
# Test time limits are multiplied by this (a test under valgrind runs ten to fifty times slower).
set(UBRA_TEST_TIMEOUT_FACTOR 1 CACHE STRING "factor for every test's time limit")
# What every test gets to know of the platform: its series (for the launcher), the metadata as
# the build gave it to the plugin, and the type the platform wants for maxChargingCurrent.
macro(ubra_platform_test_environment)
    set(UBRA_PLATFORM_TEST_ENVIRONMENT "UBRA_PLATFORM=${UBRA_PLATFORM};UBRA_PLUGIN_METADATA=${UBRA_PLUGIN_METADATA};UBRA_MAX_CHARGING_CURRENT_TYPE=${UBRA_MAX_CHARGING_CURRENT_TYPE}")
endmacro()
function(ubra_add_test name)
    ubra_platform_test_environment()
    cmake_parse_arguments(T "NAMESPACE" "TIMEOUT" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
    add_executable(tst_${name} ${T_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt5::Core Qt5::Test ${T_LINK})
    if(T_NAMESPACE AND UBRA_TEST_NAMESPACE_WRAPPER)
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/nymea-ns run $<TARGET_FILE:tst_${name}>)
    else()
        add_test(NAME ${name} COMMAND tst_${name})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${UBRA_TEST_TIMEOUT_FACTOR}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;UBRA_NYMEAD_PRELOAD=${UBRA_NYMEAD_PRELOAD};UBRA_PLUGIN_DIR=${UBRA_PLUGIN_OUTPUT_DIR};UBRA_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};UBRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};${UBRA_PLATFORM_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
endfunction()
