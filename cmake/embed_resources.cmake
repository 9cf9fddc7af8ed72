# zqn_add_resources(<target> <folder> <glob>): an object library holding every file of
# the folder that matches the glob as a named resource (the name is the file name
# without extension), looked up by platform::FindNamedResource. On POSIX the files become
# a generated C++ table; on Windows they are RCDATA resources of the module, named in
# upper case as the resource compiler and the system's lookup have it.
function(zqn_add_resources target folder glob)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/${glob})
  list(SORT files)
  # A list cannot pass through the command line as it stands: '|' separates the paths.
  string(REPLACE ";" "|" files_arg "${files}")
  if(WIN32)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    set(format rc)
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
    set(format cpp)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFORMAT=${format} "-DFILES=${files_arg}"
      -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding resources of ${target}" VERBATIM)
  if(WIN32)
    # The resource compiler reads the files themselves: a changed file compiles again.
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
  endif()
  add_library(${target} OBJECT ${out})
  target_link_libraries(${target} PRIVATE zqn_platform)
endfunction()
