# SPDX-License-Identifier: GPL-3.0-or-later
# The plugin's metadata as the platform it is built against takes it.
#
# The evcharger interface's "maxChargingCurrent" is a uint in the platform's older series and a
# double from nymea 1.14 on; each platform's nymea-plugininfocompiler (and nymead, reading the
# metadata embedded in the plugin file) refuses the other type, and the API version does not
# tell which one a platform wants. The committed metadata keeps uint; the build asks the
# platform's own compiler and gives the metadata the type it takes. The state's action, and so
# the action's param, take the state's type.
#
# Included: ubra_max_charging_current_type(<var> <compiler> <json> <scratch dir>) sets <var> to
# the type the compiler takes. Run as a script (cmake -DIN=... -DOUT=... -DTYPE=... -P this
# file): writes IN to OUT with that type for every state "maxChargingCurrent"; a copy when the
# type is already IN's.
cmake_minimum_required(VERSION 3.19)

function(ubra_metadata_with_type in out type)
    file(READ "${in}" json)
    string(JSON vendors LENGTH "${json}" vendors)
    set(changed FALSE)
    math(EXPR last_vendor "${vendors} - 1")
    foreach(v RANGE ${last_vendor})
        string(JSON classes LENGTH "${json}" vendors ${v} thingClasses)
        math(EXPR last_class "${classes} - 1")
        foreach(c RANGE ${last_class})
            string(JSON states ERROR_VARIABLE none LENGTH "${json}" vendors ${v} thingClasses ${c} stateTypes)
            if(none OR states EQUAL 0)
                continue()
            endif()
            math(EXPR last_state "${states} - 1")
            foreach(s RANGE ${last_state})
                string(JSON name GET "${json}" vendors ${v} thingClasses ${c} stateTypes ${s} name)
                string(JSON current GET "${json}" vendors ${v} thingClasses ${c} stateTypes ${s} type)
                if(name STREQUAL "maxChargingCurrent" AND NOT current STREQUAL type)
                    string(JSON json SET "${json}" vendors ${v} thingClasses ${c} stateTypes ${s} type "\"${type}\"")
                    set(changed TRUE)
                endif()
            endforeach()
        endforeach()
    endforeach()
    if(changed)
        file(WRITE "${out}.tmp" "${json}\n")
        file(RENAME "${out}.tmp" "${out}")
    else()
        file(COPY_FILE "${in}" "${out}" ONLY_IF_DIFFERENT)
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    foreach(arg IN ITEMS IN OUT TYPE)
        if(NOT DEFINED ${arg})
            message(FATAL_ERROR "UbraMetadata.cmake: -D${arg}=... is missing")
        endif()
    endforeach()
    ubra_metadata_with_type("${IN}" "${OUT}" "${TYPE}")
    return()
endif()

function(ubra_max_charging_current_type var compiler json scratch)
    file(MAKE_DIRECTORY "${scratch}")
    set(tried "")
    set(type uint)
    set(candidate "${json}")
    # The committed type first; a refusal names the type the platform's interface has.
    foreach(attempt 1 2)
        execute_process(COMMAND "${compiler}" "${candidate}" --output "${scratch}/plugininfo.h"
                                --extern "${scratch}/extern-plugininfo.h"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(result EQUAL 0)
            set(${var} ${type} PARENT_SCOPE)
            return()
        endif()
        list(APPEND tried ${type})
        if(NOT output MATCHES "\"maxChargingCurrent\" has not matching type: \"[a-zA-Z]+\" != \"([a-zA-Z]+)\"")
            break()
        endif()
        set(type ${CMAKE_MATCH_1})
        if(type IN_LIST tried)
            break()
        endif()
        set(candidate "${scratch}/probe.json")
        ubra_metadata_with_type("${json}" "${candidate}" ${type})
    endforeach()
    message(FATAL_ERROR "The platform's nymea-plugininfocompiler (${compiler}) takes the plugin's metadata with "
                        "no type of maxChargingCurrent (tried: ${tried}):\n${output}")
endfunction()
