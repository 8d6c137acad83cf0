# The two JUCE configurations of a tree, from one list of settings:
# - quendrix_juce_config: the plug-in's, for every target that includes JUCE headers beside
#   the plug-in (the DSP library, the in-process tests), so that all see the same settings;
# - quendrix_host_juce: JUCE with a host's settings (VST3 hosting), for the renderer and the
#   screenshot and artwork programs. It never takes the plug-in's.
# Only juce_audio_processors compiles differently under the two; the modules below it are
# compiled once, with the plug-in's settings, and both take those objects (quendrix_shared_juce).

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

    # The Windows tree's are the static ones that cmake/windows/WindowsModule.cmake finds.
    if(WIN32)
        target_link_libraries(quendrix_host_juce INTERFACE
            "${QUENDRIX_WINDOWS_PNG_LIBRARY}" "${QUENDRIX_WINDOWS_JPEG_LIBRARY}" "${QUENDRIX_WINDOWS_ZLIB_LIBRARY}")
    endif()

    target_compile_definitions(quendrix_host_juce PRIVATE
        ${quendrix_juce_common_definitions}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0)

    quendrix_take_shared_juce(quendrix_host_juce)

    # The programs compile against exactly the headers and settings the library was built
    # with, without compiling the modules' sources again.
    target_compile_definitions(quendrix_host_juce INTERFACE
        $<TARGET_PROPERTY:quendrix_host_juce,COMPILE_DEFINITIONS>)
    target_include_directories(quendrix_host_juce INTERFACE
        $<TARGET_PROPERTY:quendrix_host_juce,INCLUDE_DIRECTORIES>)
endfunction()

# Gives a library the include directories and definitions of JUCE modules and of the modules
# they depend on, as JUCE's module targets declare them, but none of their sources or link
# libraries: for a library whose JUCE code is compiled by whoever links it, the plug-in.
# Public, because the library's headers include JUCE's; as system headers, so that warnings
# are for our own sources, never JUCE's, in the library and in whoever links it.
function(quendrix_use_juce_headers target)
    set(pending ${ARGN})
    set(seen "")

    while(pending)
        list(POP_FRONT pending module)
        get_target_property(aliased ${module} ALIASED_TARGET)
        if(aliased)
            set(module ${aliased})
        endif()

        get_target_property(path ${module} INTERFACE_JUCE_MODULE_PATH)
        if(NOT path)
            message(FATAL_ERROR "${module} is not a JUCE module")
        endif()

        if(module IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${module})

        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        if(includes)
            target_include_directories(${target} SYSTEM PUBLIC ${includes})
        endif()

        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        if(definitions)
            target_compile_definitions(${target} PUBLIC ${definitions})
        endif()

        # Among a module's link libraries, the modules it depends on; the system libraries
        # and helper targets beside them are for whoever compiles the modules.
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links)
            if(TARGET ${link})
                get_target_property(link_path ${link} INTERFACE_JUCE_MODULE_PATH)
                if(link_path)
                    list(APPEND pending ${link})
                endif()
            endif()
        endforeach()
    endwhile()
endfunction()

# The modules whose code comes out the same under the plug-in's settings and the hosts':
# everything juce_audio_processors stands on. The check plugin.shared_juce_compiles_alike
# preprocesses each under both settings, in the Linux and the aarch64 trees.
set(quendrix_shared_juce_modules
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats)

# The source files of those modules, as JUCE's module targets list them.
function(quendrix_shared_juce_sources out)
    set(sources "")
    foreach(module IN LISTS quendrix_shared_juce_modules)
        get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        list(APPEND sources ${module_sources})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Gives a target that links JUCE's module targets the shared modules' objects in place of
# compiling their sources again. The sources are marked in the calling directory, so a
# target defined there must not need to compile them itself.
function(quendrix_take_shared_juce target)
    quendrix_shared_juce_sources(sources)
    set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:quendrix_shared_juce>)
endfunction()
