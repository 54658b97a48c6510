# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers.
# The -posix compilers: only their libstdc++ has std::thread and std::mutex.
# Everything is linked statically, so the programs and the DLL need no
# runtime DLL beside them, under Wine or on Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TARNEL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARNEL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the platform and from TARNEL_WINDOWS_PREFIX
# (the cross-built dependencies), never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNEL_MINGW_TRIPLET} ${TARNEL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT TARNEL_WINDOWS_PREFIX)
  set(TARNEL_WINDOWS_PREFIX ${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARNEL_WINDOWS_PREFIX)
# FFmpeg is found through its pkg-config files, only the cross-built ones.
set(ENV{PKG_CONFIG_LIBDIR} ${TARNEL_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A DLL exports its own functions only, never those of the static runtime
# and libraries in it: two DLLs exporting libgcc's unwinder clash.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
