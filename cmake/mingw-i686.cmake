# Toolchain for the shipped plug-in: 32-bit Windows with MinGW-w64. The -posix compilers
# give std::thread and std::mutex; the C++ runtime, libgcc and winpthreads are linked
# statically so that the DLL and the programs need only system DLLs.
#
# ZQN_WIN32_DEPS: the prefix that .ci/win32-deps fills with the static libxml2, libxslt,
# libzip and zlib (default: build-win32-deps/prefix beside the sources).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZQN_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZQN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZQN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ZQN_MINGW}-windres)
set(CMAKE_OBJDUMP ${ZQN_MINGW}-objdump)

if(NOT ZQN_WIN32_DEPS)
  get_filename_component(ZQN_WIN32_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win32-deps/prefix" ABSOLUTE)
endif()
set(ZQN_WIN32_DEPS "${ZQN_WIN32_DEPS}" CACHE PATH "Prefix of the static libraries for Windows")
# try_compile's projects see neither the cache nor the environment of this run.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZQN_WIN32_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZQN_MINGW} ${ZQN_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZQN_WIN32_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The libraries' headers carry no export directives in a static build.
set(CMAKE_C_FLAGS_INIT "-DLIBXML_STATIC -DLIBXSLT_STATIC -DLIBEXSLT_STATIC -DZIP_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLIBXML_STATIC -DLIBXSLT_STATIC -DLIBEXSLT_STATIC -DZIP_STATIC")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
