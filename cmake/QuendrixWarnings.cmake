# Warnings for our own sources, never for JUCE's.
set(QUENDRIX_WARNING_FLAGS -Wall -Wextra)

# For targets made only of our own sources.
add_library(quendrix_warnings INTERFACE)
target_compile_options(quendrix_warnings INTERFACE ${QUENDRIX_WARNING_FLAGS})

# For the plug-in's target, which compiles JUCE's module sources too: only the sources named.
function(quendrix_warn_sources target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${QUENDRIX_WARNING_FLAGS}")
endfunction()
