# What the 64-bit Windows module needs beyond the Linux one; included from the top-level
# CMakeLists.txt when the target is Windows (cmake/toolchains/x86_64-w64-mingw32.cmake).

# JUCE's CMake links libpng and libjpeg for Linux only; on Windows they are the static ones
# that scripts/windows/build-deps.sh builds from Debian's sources, zlib the MinGW package's.
find_path(QUENDRIX_WINDOWS_IMAGE_INCLUDE_DIR NAMES png.h jpeglib.h REQUIRED)
find_library(QUENDRIX_WINDOWS_PNG_LIBRARY NAMES png16 png REQUIRED)
find_library(QUENDRIX_WINDOWS_JPEG_LIBRARY NAMES jpeg REQUIRED)
find_library(QUENDRIX_WINDOWS_ZLIB_LIBRARY NAMES libz.a z REQUIRED)

target_include_directories(Quendrix SYSTEM PRIVATE "${QUENDRIX_WINDOWS_IMAGE_INCLUDE_DIR}")
target_link_libraries(Quendrix PRIVATE
    "${QUENDRIX_WINDOWS_PNG_LIBRARY}" "${QUENDRIX_WINDOWS_JPEG_LIBRARY}" "${QUENDRIX_WINDOWS_ZLIB_LIBRARY}")

# The export directory names the DLL Quendrix.dll and lists only the three entry points,
# whatever the file is called once it is deployed as Quendrix.vst3.
target_sources(Quendrix_VST3 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/Quendrix.def")
set_property(TARGET Quendrix_VST3 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/Quendrix.def")

# JUCE 7.0.5 gives apps a version resource but not plug-ins. juceaide writes the same .rc
# from the plug-in's info file (company, copyright, description, version, product name);
# it has its own target so that the wrapper need not wait for the shared code.
get_target_property(quendrix_info_file Quendrix JUCE_INFO_FILE)
set(QUENDRIX_VERSION_RC "${CMAKE_CURRENT_BINARY_DIR}/quendrix_version_resource/Quendrix.rc")
add_custom_command(OUTPUT "${QUENDRIX_VERSION_RC}"
    COMMAND juce::juceaide rcfile "${quendrix_info_file}" "${QUENDRIX_VERSION_RC}"
    DEPENDS "${quendrix_info_file}"
    COMMENT "Generating the version resource of the Windows module"
    VERBATIM)
add_custom_target(quendrix_version_resource DEPENDS "${QUENDRIX_VERSION_RC}")
set_source_files_properties("${QUENDRIX_VERSION_RC}" PROPERTIES GENERATED TRUE)
target_sources(Quendrix_VST3 PRIVATE "${QUENDRIX_VERSION_RC}")
add_dependencies(Quendrix_VST3 quendrix_version_resource)

# Symbols are of no use to a Windows host; stripped, the module is about half the size.
target_link_options(Quendrix_VST3 PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
