# SPDX-License-Identifier: GPL-3.0-or-later
# ubra_add_test(<name> SOURCES <files...> [LINK <targets...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>])
# Builds tst_<name> and registers it with ctest in one line.
function(ubra_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
    add_executable(tst_${name} ${T_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt5::Core Qt5::Test ${T_LINK})
    add_test(NAME ${name} COMMAND tst_${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;UBRA_PLUGIN_DIR=${UBRA_PLUGIN_OUTPUT_DIR};UBRA_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};UBRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};${T_ENVIRONMENT}")
endfunction()
