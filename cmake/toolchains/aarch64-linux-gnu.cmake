# Cross-builds for 64-bit ARM Linux with Debian's cross toolchain (crossbuild-essential-arm64)
# against the arm64 libraries installed beside the build machine's own (multiarch), and
# runs the programs under qemu-aarch64.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUENDRIX_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUENDRIX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUENDRIX_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUENDRIX_CROSS_TRIPLE})

# CTest, GoogleTest's test discovery and the tests that start programs run them through
# the emulator.
get_filename_component(quendrix_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${quendrix_source_dir}/scripts/aarch64/qemu-run.sh")

# The arm64 libraries' pkg-config files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${QUENDRIX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The cross toolchain's own folder is searched too; programs such as juceaide are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${QUENDRIX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

include(${CMAKE_CURRENT_LIST_DIR}/DebianJuce.cmake)
