# Cross-builds for ARM64 Linux with Debian's g++-aarch64-linux-gnu, against a sysroot of Debian's
# arm64 packages unpacked into a folder (tools/test-arm64.sh makes one):
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DHALCYRA_SYSROOT=DIR
#
# Tests and test discovery run the binaries under qemu-user-static, with the sysroot as the root
# of the libraries it loads.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT HALCYRA_SYSROOT)
  message(FATAL_ERROR "Give the arm64 sysroot: -DHALCYRA_SYSROOT=DIR")
endif()
# try_compile projects read this file again: they get the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALCYRA_SYSROOT)
set(CMAKE_SYSROOT ${HALCYRA_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${HALCYRA_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's own .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${HALCYRA_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${HALCYRA_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${HALCYRA_SYSROOT}/usr/share/pkgconfig")

find_program(HALCYRA_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HALCYRA_QEMU_AARCH64} -L ${HALCYRA_SYSROOT})
