# Quendrix::sndfile: the static Windows libsndfile with the codecs it reads and writes
# (Vorbis, FLAC, Opus, Ogg, mpg123, LAME), as scripts/windows/build-deps.sh builds them into
# QUENDRIX_MINGW_DEPS, with their headers (sndfile.h, ogg/ogg.h). Each library comes after
# those that use it, so that the linker resolves everything in one pass; shlwapi is the
# Windows library mpg123's file names need. Included from the top-level CMakeLists.txt when
# the target is Windows.
set(quendrix_sound_libraries sndfile vorbisenc vorbis FLAC opus ogg mpg123 mp3lame)

set(quendrix_sound_paths "")
foreach(library IN LISTS quendrix_sound_libraries)
    find_library(QUENDRIX_WINDOWS_${library}_LIBRARY NAMES lib${library}.a
        PATHS "${QUENDRIX_MINGW_DEPS}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT QUENDRIX_WINDOWS_${library}_LIBRARY)
        message(FATAL_ERROR "No static Windows lib${library} in ${QUENDRIX_MINGW_DEPS}/lib: "
            "run scripts/windows/build-deps.sh (or set QUENDRIX_MINGW_DEPS to where it built them)")
    endif()
    list(APPEND quendrix_sound_paths "${QUENDRIX_WINDOWS_${library}_LIBRARY}")
endforeach()

list(POP_FRONT quendrix_sound_paths quendrix_sndfile_path)
add_library(Quendrix::sndfile STATIC IMPORTED)
set_target_properties(Quendrix::sndfile PROPERTIES
    IMPORTED_LOCATION "${quendrix_sndfile_path}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUENDRIX_MINGW_DEPS}/include"
    INTERFACE_LINK_LIBRARIES "${quendrix_sound_paths};shlwapi")
