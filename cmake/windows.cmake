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
