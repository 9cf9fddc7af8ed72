# zqn_folder_library(<target>): the settings of the library of the current src/ folder.
#
# It sees, and passes on to what links it, only its own folder, as "<folder>/...": its
# include root under the build folder holds one link, to that folder alone, so a source
# reaches another folder's headers only through a library it links, and an include from a
# folder above it in the layers does not compile.
#
# On Windows its code goes into the shipped DLL, whose package keeps the debug
# information in a file of its own (packaging/): it is compiled with it.
function(zqn_folder_library target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  if(WIN32)
    target_compile_options(${target} PRIVATE -g)
  endif()
endfunction()
