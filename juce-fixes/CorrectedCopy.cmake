# Compiling one of JUCE's plug-in wrappers from a copy of the installed source corrected at
# configure time, shared by the VST3 and LV2 fixes. A copy is made only from the files its
# replacements were written against, so that an upgraded JUCE stops the configuration until
# the replacements have been checked again; since the installed files are configure
# dependencies, so does the next build after an upgrade.

# Stops the configuration unless `file` has the SHA-256 `expected`; `fix` names the file of
# replacements and `recheck` says what to look at in the new source.
function(quendrix_expect_sha256 file expected fix recheck)
    file(SHA256 "${file}" actual)

    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR
            "${file} is not the file that ${fix} corrects.\n"
            "Expected SHA-256 ${expected} (Debian's juce-modules-source 7.0.5+ds-1), found ${actual}.\n"
            "${recheck}")
    endif()
endfunction()

# Reads JUCE's source `wrapper` of `format` (VST3, LV2), a path inside `client_dir` (JUCE's
# juce_audio_plugin_client folder), into `out_var`, after checking it and the format's
# translation unit against QUENDRIX_<format>_WRAPPER_SHA256 and QUENDRIX_<format>_CLIENT_SHA256;
# otherwise the message names `fix` and says what QUENDRIX_<format>_RECHECK says.
function(quendrix_read_examined_wrapper out_var client_dir format wrapper fix)
    quendrix_expect_sha256("${client_dir}/juce_audio_plugin_client_${format}.cpp"
        ${QUENDRIX_${format}_CLIENT_SHA256} ${fix} "${QUENDRIX_${format}_RECHECK}")
    quendrix_expect_sha256("${client_dir}/${wrapper}"
        ${QUENDRIX_${format}_WRAPPER_SHA256} ${fix} "${QUENDRIX_${format}_RECHECK}")

    # file(READ) drops the carriage returns of JUCE's CRLF line ends; the copy has LF ones.
    file(READ "${client_dir}/${wrapper}" text)
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Replaces the one occurrence of `anchor` in the variable named `text_var`; anything other
# than exactly one occurrence stops the configuration.
function(quendrix_replace_once text_var anchor replacement)
    string(REPLACE "${anchor}" "" without "${${text_var}}")
    string(LENGTH "${${text_var}}" length_with)
    string(LENGTH "${without}" length_without)
    string(LENGTH "${anchor}" length_anchor)
    math(EXPR occurrences "(${length_with} - ${length_without}) / ${length_anchor}")

    if(NOT occurrences EQUAL 1)
        message(FATAL_ERROR
            "juce-fixes: expected ${text_var} to contain exactly once:\n"
            "    ${anchor}\nbut found it ${occurrences} times.")
    endif()

    string(REPLACE "${anchor}" "${replacement}" result "${${text_var}}")
    set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes to `copy` JUCE's `wrapper` of `format`, checked as quendrix_read_examined_wrapper
# does, with `patch` applied (GNU patch, without fuzz),
# rewriting `copy` only when that changes it.
function(quendrix_write_patched_copy client_dir format wrapper fix patch copy)
    quendrix_read_examined_wrapper(text "${client_dir}" ${format} ${wrapper} ${fix})
    file(WRITE "${copy}.new" "${text}")

    execute_process(
        COMMAND patch --quiet --fuzz=0 --no-backup-if-mismatch --reject-file=- "${copy}.new" "${patch}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        file(REMOVE "${copy}.new")
        message(FATAL_ERROR "${patch} does not apply to ${wrapper} (${result}):\n${output}")
    endif()

    file(COPY_FILE "${copy}.new" "${copy}" ONLY_IF_DIFFERENT)
    file(REMOVE "${copy}.new")

    if(NOT CMAKE_SCRIPT_MODE_FILE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
    endif()
endfunction()

# Writes `text` to `file` only when it changes, so that reconfiguring rebuilds nothing.
function(quendrix_write_if_changed file text)
    file(WRITE "${file}.new" "${text}")
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${file}.new")
endfunction()

# Compiles `target`'s wrapper of `format` (VST3, LV2) from the copy that the function
# `writer` (JUCE's juce_audio_plugin_client folder, the copy's path) writes, in place of
# JUCE's source `wrapper` (a path inside that folder). QUENDRIX_<format>_WRAPPER_AS_INSTALLED
# builds the installed wrapper instead.
function(quendrix_compile_corrected_wrapper target format wrapper writer)
    if(QUENDRIX_${format}_WRAPPER_AS_INSTALLED)
        message(WARNING
            "${target} is built with JUCE's ${format} wrapper as installed, including its faults.")
        return()
    endif()

    set(client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(client_source "${client_dir}/juce_audio_plugin_client_${format}.cpp")
    string(TOLOWER "${format}" folder)
    get_filename_component(wrapper_name "${wrapper}" NAME)
    get_filename_component(wrapper_dir "${client_dir}/${wrapper}" DIRECTORY)
    set(copy "${CMAKE_BINARY_DIR}/quendrix_${folder}_wrapper/${wrapper_name}")

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${client_source}" "${client_dir}/${wrapper}")
    cmake_language(CALL ${writer} "${client_dir}" "${copy}")

    # JUCE's own translation unit only includes the wrapper, so the copy takes its place.
    # The copy's relative includes ("../utility/...") still resolve against JUCE's folder.
    set_source_files_properties("${client_source}" TARGET_DIRECTORY ${target}
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${copy}")
    set_source_files_properties("${copy}" TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS "-iquote;${wrapper_dir}")
endfunction()
