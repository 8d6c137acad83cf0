# Checks that a built VST3 module exports exactly the three VST3 entry points and nothing
# else, so that no JUCE or SDK symbol can clash with a host or another plug-in.
# Usage: cmake -DNM=<nm> -DMODULE=<path to the .so> -P CheckExports.cmake

if(NOT NM OR NOT MODULE)
    message(FATAL_ERROR "NM and MODULE must be set")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)

if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported "")

foreach(line IN LISTS lines)
    # Lines read "<address> <type> <name>"; the name is the last field.
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        list(APPEND exported ${CMAKE_MATCH_1})
    endif()
endforeach()

list(SORT exported)
set(expected GetPluginFactory ModuleEntry ModuleExit)

if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "Exported symbols: '${exported}', expected '${expected}'")
endif()

message(STATUS "Exports: ${exported}")
