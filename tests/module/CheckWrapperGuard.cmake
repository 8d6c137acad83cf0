# The build step's guard: the installed JUCE yields the corrected copy, and a wrapper that
# differs from the examined one by a single byte stops it with a message saying what to
# re-check. Run as: cmake -DJUCE_CLIENT_DIR=<juce_audio_plugin_client> -DWORK_DIR=<dir> -P <this>

if(QUENDRIX_GUARD_CLIENT_DIR)
    # One attempt, in a CMake of its own, so that its fatal error ends only that CMake.
    include("${CMAKE_CURRENT_LIST_DIR}/../../juce-fixes/PatchVst3Wrapper.cmake")
    quendrix_write_corrected_wrapper(VST3 "${QUENDRIX_GUARD_CLIENT_DIR}" "${QUENDRIX_GUARD_COPY}")
    return()
endif()

function(attempt client_dir copy result_var output_var)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DQUENDRIX_GUARD_CLIENT_DIR=${client_dir} -DQUENDRIX_GUARD_COPY=${copy}
                -P "${CMAKE_CURRENT_LIST_FILE}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps its messages; matching goes by words.
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")

# The installed files: the copy carries the corrections and nothing is reported.
attempt("${JUCE_CLIENT_DIR}" "${WORK_DIR}/installed/juce_VST3_Wrapper.cpp" result output)
file(READ "${WORK_DIR}/installed/juce_VST3_Wrapper.cpp" copy)
foreach(correction
        "if (magic == kJucePrivateDataIdentifier && trailerFitsInside (buffer, size))"
        "ClientRemappedBuffer<FloatType> remappedBuffer { bufferMapper, hostBuses };"
        "if (auto* entry = findClass (index))"
        "if (sourceIid == nullptr)")
    string(FIND "${copy}" "${correction}" found)

    if(NOT result EQUAL 0 OR found EQUAL -1)
        message(FATAL_ERROR "The installed wrapper was not corrected (${result}), lacking\n"
            "    ${correction}\n${output}")
    endif()
endforeach()

# A wrapper with one byte more: the step stops before writing anything.
file(COPY "${JUCE_CLIENT_DIR}/juce_audio_plugin_client_VST3.cpp" DESTINATION "${WORK_DIR}/other")
file(READ "${JUCE_CLIENT_DIR}/VST3/juce_VST3_Wrapper.cpp" wrapper)
file(WRITE "${WORK_DIR}/other/VST3/juce_VST3_Wrapper.cpp" "${wrapper} ")
attempt("${WORK_DIR}/other" "${WORK_DIR}/other-copy/juce_VST3_Wrapper.cpp" result output)

if(result EQUAL 0 OR NOT output MATCHES "is not the file that juce-fixes/PatchVst3Wrapper.cmake corrects"
   OR NOT output MATCHES "Re-check JuceVST3Component::setStateInformation"
   OR EXISTS "${WORK_DIR}/other-copy/juce_VST3_Wrapper.cpp")
    message(FATAL_ERROR "A different wrapper was not stopped as it should be (${result}):\n${output}")
endif()
