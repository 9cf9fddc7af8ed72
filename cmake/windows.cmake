# The windows-i686 configuration (cmake/mingw-i686.cmake): resources compiled by the
# resource compiler, the static libraries' own dependencies, bare exports through .def
# files, and the test programs run under Wine with a prefix of the build folder's own.
enable_language(RC)

# pkg-config's imported targets leave out Libs.private, which a static link needs
# (libzip: bcrypt, advapi32 and zlib; libxml2: the socket library).
foreach(lib LIBXML2 LIBXSLT LIBZIP)
  set_property(TARGET PkgConfig::${lib} APPEND PROPERTY INTERFACE_LINK_DIRECTORIES ${${lib}_STATIC_LIBRARY_DIRS})
  set_property(TARGET PkgConfig::${lib} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${${lib}_STATIC_LIBRARIES})
endforeach()

# zqn_windows_exports(<target> <def file>): the module exports the names of the .def file
# bare, whatever the calling convention's decoration of the functions behind them.
function(zqn_windows_exports target def)
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  set_target_properties(${target} PROPERTIES PREFIX "")
endfunction()

# Test programs run under Wine, in a prefix kept under the build folder (.ci/win32-test
# creates it and starts the wineserver before ctest).
if(CMAKE_CROSSCOMPILING)
  find_program(ZQN_WINE wine)
  if(ZQN_WINE)
    set(ZQN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${ZQN_WINEPREFIX} WINEARCH=win32
      WINEDEBUG=-all ${ZQN_WINE})
  else()
    message(STATUS "wine not found: the Windows programs build, but the tests cannot run here (bash .ci/win32-deps)")
  endif()
endif()

# zqn_windows_path(<var> <path>): the path as the Windows programs under Wine see it.
function(zqn_windows_path var path)
  if(CMAKE_CROSSCOMPILING)
    set(${var} "Z:${path}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# No link time stamp in the PE header: two builds of one commit give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# zqn_version_resource(<target> <file description>): the VERSIONINFO resource that the
# file's properties show on Windows: the library's version and product name
# (cmake/version.cmake) and the file's own description and name.
function(zqn_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(ZQN_RC_TYPE VFT_APP)
    set(suffix .exe)
  else()
    set(ZQN_RC_TYPE VFT_DLL)
    get_target_property(suffix ${target} SUFFIX)
    if(NOT suffix)
      set(suffix .dll)
    endif()
  endif()
  set(ZQN_RC_NAME ${name})
  set(ZQN_RC_FILE ${name}${suffix})
  set(ZQN_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# zqn_shipped_debug_info(<target>): a shipped module is built with debug information (its
# package strips it into a file of its own, packaging/) and with a linker map beside it.
function(zqn_shipped_debug_info target)
  target_compile_options(${target} PRIVATE -g)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  target_link_options(${target} PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map)
endfunction()

# The debug information names the sources under /zqnvidt and the build folder as
# /zqnvidt-build, wherever the build runs, so that two builds of one commit give the same
# bytes (a debugger maps /zqnvidt to the checkout: gdb's "set substitute-path"). The build
# folder's mapping, the more particular one, comes after it and is tried first; the static
# libraries' prefix comes last, as it may lie in the checkout and start with the build
# folder's name (build-win32-deps beside build-win32).
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/zqnvidt -ffile-prefix-map=${CMAKE_BINARY_DIR}=/zqnvidt-build
                    -ffile-prefix-map=${ZQN_WIN32_DEPS}=/zqnvidt-deps)
