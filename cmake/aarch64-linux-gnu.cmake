# Cross-building for 64-bit ARM Linux with Debian's cross compiler, against the arm64 libraries
# that multiarch installs beside the build machine's own (/usr/lib/aarch64-linux-gnu). Programs
# run under qemu's user-mode emulator (this machine has no binfmt registration) with multiarch's
# arm64 loader and C runtime (libc6:arm64), found at their usual paths. Not with -L
# /usr/aarch64-linux-gnu: that folder's loader is the cross compiler's build of the C library,
# and the loader of one build with the libc.so.6 of another hangs at the first thread.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# Multiarch keeps both architectures' libraries under /usr: only the arm64 folders are searched
# for libraries and packages, and the build machine's programs are used.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
