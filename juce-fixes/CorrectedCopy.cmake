# Compiling one of JUCE's plug-in wrappers from a copy of the installed source corrected at
# configure time, shared by the VST3 and LV2 fixes. A copy is made only from the files its
# patch was written against, so that an upgraded JUCE stops the configuration until
# the patch has been checked again; since the installed files are configure
# dependencies, so does the next build after an upgrade.

# Stops the configuration unless `file` has the SHA-256 `expected`; `fix` names the file of
# fixes and `recheck` says what to look at in the new source.
function(quendrix_expect_sha256 file expected fix recheck)
    file(SHA256 "${file}" actual)

    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR
            "${file} is not the file that ${fix} corrects.\n"
            "Expected SHA-256 ${expected} (Debian's juce-modules-source 7.0.5+ds-1), found ${actual}.\n"
            "${recheck}")
    endif()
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

# The fixes of one format (VST3, LV2) set, in their own file:
# - QUENDRIX_<format>_WRAPPER: JUCE's wrapper source, a path in juce_audio_plugin_client;
# - QUENDRIX_<format>_CLIENT_SHA256, QUENDRIX_<format>_WRAPPER_SHA256: the checksums of the
#   format's translation unit and of the wrapper the patch was written against;
# - QUENDRIX_<format>_PATCH: the patch; QUENDRIX_<format>_FIX: their file, for the messages;
# - QUENDRIX_<format>_RECHECK: what to look at in a wrapper with other checksums.

# Writes to `copy` the wrapper of `format` from `client_dir` (JUCE's juce_audio_plugin_client
# folder), checked against the checksums and patched (GNU patch, without fuzz), rewriting
# `copy` only when that changes it. Runs in script mode too, for the guard's own test.
function(quendrix_write_corrected_wrapper format client_dir copy)
    set(fix ${QUENDRIX_${format}_FIX})
    set(wrapper "${client_dir}/${QUENDRIX_${format}_WRAPPER}")
    quendrix_expect_sha256("${client_dir}/juce_audio_plugin_client_${format}.cpp"
        ${QUENDRIX_${format}_CLIENT_SHA256} ${fix} "${QUENDRIX_${format}_RECHECK}")
    quendrix_expect_sha256("${wrapper}" ${QUENDRIX_${format}_WRAPPER_SHA256} ${fix} "${QUENDRIX_${format}_RECHECK}")

    # file(READ) drops the carriage returns of JUCE's CRLF line ends; the copy and the patch
    # have LF ones.
    file(READ "${wrapper}" text)
    file(WRITE "${copy}.new" "${text}")

    execute_process(
        COMMAND patch --quiet --fuzz=0 --no-backup-if-mismatch --reject-file=- "${copy}.new" "${QUENDRIX_${format}_PATCH}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(NOT result EQUAL 0)
        file(REMOVE "${copy}.new")
        message(FATAL_ERROR "${QUENDRIX_${format}_PATCH} does not apply to ${wrapper} (${result}):\n${output}")
    endif()

    file(COPY_FILE "${copy}.new" "${copy}" ONLY_IF_DIFFERENT)
    file(REMOVE "${copy}.new")
endfunction()

# Compiles `target`'s wrapper of `format` from the corrected copy in place of JUCE's source.
# QUENDRIX_<format>_WRAPPER_AS_INSTALLED builds the installed wrapper instead.
function(quendrix_compile_corrected_wrapper target format)
    if(QUENDRIX_${format}_WRAPPER_AS_INSTALLED)
        message(WARNING
            "${target} is built with JUCE's ${format} wrapper as installed, including its faults.")
        return()
    endif()

    set(client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(client_source "${client_dir}/juce_audio_plugin_client_${format}.cpp")
    set(wrapper "${client_dir}/${QUENDRIX_${format}_WRAPPER}")
    string(TOLOWER "${format}" folder)
    get_filename_component(wrapper_name "${wrapper}" NAME)
    get_filename_component(wrapper_dir "${wrapper}" DIRECTORY)
    set(copy "${CMAKE_BINARY_DIR}/quendrix_${folder}_wrapper/${wrapper_name}")

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${client_source}" "${wrapper}" "${QUENDRIX_${format}_PATCH}")
    quendrix_write_corrected_wrapper(${format} "${client_dir}" "${copy}")

    # JUCE's own translation unit only includes the wrapper, so the copy takes its place.
    # The copy's relative includes ("../utility/...") still resolve against JUCE's folder.
    set_source_files_properties("${client_source}" TARGET_DIRECTORY ${target}
        PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${copy}")
    set_source_files_properties("${copy}" TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS "-iquote;${wrapper_dir}")
endfunction()
