# Cross build for 64-bit Arm with Debian's aarch64-linux-gnu toolchain; programs run under
# qemu-user with every feature of the emulated processor (-cpu max).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The toolchain's own folder, then the system's multiarch folders, where Debian's arm64 packages
# of the libraries (libnuma-dev:arm64, zlib1g-dev:arm64) put their files.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The arm64 packages bring Debian's libc6:arm64, which need not be the same build as the
# toolchain's C library and loader; a program that loads the one library with the other loader
# can hang in its first thread start. The target's loader is pointed at the toolchain's libraries
# first, the multiarch folder (libnuma, zlib) after them. TARVO_UNDER_EMULATOR tells the tests
# that they run emulated, for what the emulator does not do as a processor would.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -cpu max
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu -E TARVO_UNDER_EMULATOR=1)
