# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix-threads variant, which
# provides std::thread and std::mutex that JUCE needs).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENDRIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENDRIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENDRIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENDRIX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUENDRIX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUENDRIX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QUENDRIX_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot (Windows zlib from libz-mingw-w64-dev)
# and from the static libpng, libjpeg and libsndfile with its codecs that
# scripts/windows/build-deps.sh builds; programs such as juceaide run on the build machine.
if(DEFINED ENV{QUENDRIX_MINGW_DEPS})
    set(quendrix_default_deps "$ENV{QUENDRIX_MINGW_DEPS}")
else()
    set(quendrix_default_deps "$ENV{HOME}/.cache/quendrix/mingw-deps")
endif()
set(QUENDRIX_MINGW_DEPS "${quendrix_default_deps}" CACHE PATH
    "Static Windows libraries, as scripts/windows/build-deps.sh installs them")
set(CMAKE_FIND_ROOT_PATH /usr/${QUENDRIX_MINGW_TRIPLE} ${QUENDRIX_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Debian's JUCE CMake package lives under the build machine's library folder, which the
# root path would hide.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
include(${CMAKE_CURRENT_LIST_DIR}/DebianJuce.cmake)

# A plug-in DLL that loads on any Windows machine: the C++ runtime, libgcc and winpthread
# linked in, so that it imports only DLLs that come with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
