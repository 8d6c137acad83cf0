# quendrix_install_gzipped(SOURCE DESTINATION [RENAME NAME] COMPONENT COMPONENT) installs
# SOURCE gzipped as Debian wants manual pages and changelogs: at maximum compression and
# without the file's name and time, so that every build writes the same bytes.
# Run as a script (cmake -DINPUT=... -DOUTPUT=... -P GzippedFile.cmake), it compresses one file.

if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(COMMAND gzip -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(REMOVE "${OUTPUT}.part")
        message(FATAL_ERROR "gzip ${INPUT}: ${result}")
    endif()
    file(RENAME "${OUTPUT}.part" "${OUTPUT}")
    return()
endif()

set(QUENDRIX_GZIPPED_FILE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(quendrix_install_gzipped source destination)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME;COMPONENT" "")
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(name "${source}" NAME)
    if(arg_RENAME)
        set(name "${arg_RENAME}")
    endif()

    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${output} -P ${QUENDRIX_GZIPPED_FILE_SCRIPT}
        DEPENDS "${source}" "${QUENDRIX_GZIPPED_FILE_SCRIPT}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "quendrix_gzipped_${name}" target)
    add_custom_target(${target} ALL DEPENDS "${output}")
    set_property(GLOBAL APPEND PROPERTY QUENDRIX_GZIPPED_TARGETS ${target})

    install(FILES "${output}" DESTINATION "${destination}" COMPONENT ${arg_COMPONENT})
endfunction()
