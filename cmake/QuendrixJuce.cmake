# The two JUCE configurations of a tree, from one list of settings:
# - quendrix_juce_config: the plug-in's, for every target that includes JUCE headers beside
#   the plug-in (the DSP library, the in-process tests), so that all see the same settings;
# - quendrix_host_juce: one compiled copy of JUCE with a host's settings (VST3 hosting), for
#   the renderer and the screenshot and artwork programs. It never takes the plug-in's.

# Nothing that reaches the network, no codecs (the renderer's files go through libsndfile),
# no modal loops.
set(quendrix_juce_common_definitions
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

add_library(quendrix_juce_config INTERFACE)
target_compile_definitions(quendrix_juce_config INTERFACE
    ${quendrix_juce_common_definitions}
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_FORCE_USE_LEGACY_PARAM_IDS=0
    JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS=1)

# Defines quendrix_host_juce; called only where the programs that use it are built.
function(quendrix_add_host_juce)
    add_library(quendrix_host_juce STATIC)

    target_link_libraries(quendrix_host_juce
        PRIVATE
            juce::juce_audio_processors
            juce::juce_audio_formats
        PUBLIC
            juce::juce_recommended_config_flags)

    # Debian's juce_graphics draws with the system's libpng and libjpeg, which whoever links
    # the library must link after it.
    if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries(quendrix_host_juce INTERFACE $<LINK_ONLY:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>)
    endif()

    target_compile_definitions(quendrix_host_juce PRIVATE
        ${quendrix_juce_common_definitions}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0)

    # The programs compile against exactly the headers and settings the library was built
    # with, without compiling the modules' sources again.
    target_compile_definitions(quendrix_host_juce INTERFACE
        $<TARGET_PROPERTY:quendrix_host_juce,COMPILE_DEFINITIONS>)
    target_include_directories(quendrix_host_juce INTERFACE
        $<TARGET_PROPERTY:quendrix_host_juce,INCLUDE_DIRECTORIES>)
endfunction()
