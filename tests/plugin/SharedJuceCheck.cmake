# Proves that the JUCE modules compiled once for the plug-in and the hosts alike come out the
# same under both settings: each source is preprocessed under the plug-in's definitions and
# include folders and under the hosts', with the plug-in's compiler and flags, and the two
# must be equal. The one expected difference is the application name JUCE gives to
# accessibility clients, which takes the plug-in's name; JUCE reads it only in its Windows and
# macOS accessibility code, so the check also proves that nothing calls it here.
#
# Run as: cmake -DCOMPILER=<c++> -DFLAGS=<list> -DSOURCES=<list> -DPLUGIN_DEFINITIONS=<list>
#   -DPLUGIN_INCLUDES=<list> -DHOST_DEFINITIONS=<list> -DHOST_INCLUDES=<list> -DWORK_DIR=<dir> -P <this>

file(MAKE_DIRECTORY "${WORK_DIR}")
set(name_function "getAccessibleApplicationOrPluginName")

function(preprocess source definitions includes out)
    # juce_core expands __DATE__ and __TIME__, which would differ whenever the two runs fall
    # in different seconds.
    set(arguments ${FLAGS} -Wno-builtin-macro-redefined "-D__DATE__=\"\"" "-D__TIME__=\"\"")
    foreach(definition IN LISTS definitions)
        if(NOT definition STREQUAL "")
            list(APPEND arguments "-D${definition}")
        endif()
    endforeach()
    foreach(include IN LISTS includes)
        if(NOT include STREQUAL "")
            list(APPEND arguments "-I${include}")
        endif()
    endforeach()

    execute_process(COMMAND "${COMPILER}" ${arguments} -E -P "${source}" -o "${out}"
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "could not preprocess ${source}:\n${errors}")
    endif()
endfunction()

# The text without the name function's body, and whether anything but its definition names it.
function(read_code file out)
    file(READ "${file}" code)
    string(REGEX REPLACE "${name_function} *\\(\\)[^{}]*{[^{}]*}" "${name_function}" code "${code}")
    string(REGEX MATCHALL "${name_function}" uses "${code}")
    list(LENGTH uses count)
    if(count GREATER 1)
        message(FATAL_ERROR "${file} calls ${name_function}, which differs between the plug-in and the hosts")
    endif()
    set(${out} "${code}" PARENT_SCOPE)
endfunction()

foreach(source IN LISTS SOURCES)
    get_filename_component(stem "${source}" NAME_WE)
    preprocess("${source}" "${PLUGIN_DEFINITIONS}" "${PLUGIN_INCLUDES}" "${WORK_DIR}/${stem}.plugin")
    preprocess("${source}" "${HOST_DEFINITIONS}" "${HOST_INCLUDES}" "${WORK_DIR}/${stem}.host")

    read_code("${WORK_DIR}/${stem}.plugin" plugin_code)
    read_code("${WORK_DIR}/${stem}.host" host_code)
    if(NOT plugin_code STREQUAL host_code)
        message(FATAL_ERROR "${stem} compiles differently under the plug-in's and the hosts' settings: "
            "compare ${WORK_DIR}/${stem}.plugin and ${WORK_DIR}/${stem}.host")
    endif()

    file(REMOVE "${WORK_DIR}/${stem}.plugin" "${WORK_DIR}/${stem}.host")
    message(STATUS "${stem}: the same")
endforeach()
