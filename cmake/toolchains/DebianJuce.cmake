# Debian's JUCE is an amd64 package whose CMake package lives under the build machine's
# library folder, which a cross-build's search paths would not look into; its sources
# build for any target, and its juceaide runs on the build machine as it is.
if(NOT JUCE_DIR)
    file(GLOB quendrix_juce_config_dirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    if(quendrix_juce_config_dirs)
        list(GET quendrix_juce_config_dirs 0 quendrix_juce_config_dir)
        set(JUCE_DIR "${quendrix_juce_config_dir}" CACHE PATH "Debian's JUCE CMake package")
    endif()
endif()
