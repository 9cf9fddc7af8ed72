# zqn_add_resources(<target> <folder> <glob>): an object library holding every file of
# the folder that matches the glob as a named resource (the name is the file name
# without extension), with the table that platform::FindNamedResource looks up.
function(zqn_add_resources target folder glob)
  file(GLOB files CONFIGURE_DEPENDS ${folder}/${glob})
  list(SORT files)
  # A list cannot pass through the command line as it stands: '|' separates the paths.
  string(REPLACE ";" "|" files_arg "${files}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DFILES=${files_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding resources of ${target}" VERBATIM)
  add_library(${target} OBJECT ${out})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
