# Fails when a source of src/ includes a header of a folder above its own in the layers.
# The include roots (folder_library.cmake) stop "title/TitleLog.h" from src/platform, but
# not a path relative to the including file ("../title/TitleLog.h"), which the compiler
# always resolves; this check stops both, and every path that climbs out with "..".
#   cmake -DSRC=<src folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(SRC "${SRC}" ABSOLUTE)

# What each folder may include besides itself: the libraries it links (design.md's layers).
set(sees_platform "")
set(sees_standart platform)
set(sees_common.lib standart platform)
set(sees_xml standart platform)
set(sees_host standart platform)
set(sees_title host xml common.lib standart platform)
set(layers platform standart common.lib xml host title)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(SORT files)
set(faults "")
set(count 0)
foreach(f IN LISTS files)
  string(REGEX REPLACE "/.*" "" folder "${f}")
  if(NOT folder IN_LIST layers)
    message(FATAL_ERROR "${SRC}/${f}: the folder ${folder} has no place in the layers of cmake/check_layers.cmake; "
      "give it one there (what it may include) as its library links")
  endif()
  set(may ${folder} ${sees_${folder}})
  file(STRINGS ${SRC}/${f} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
    math(EXPR count "${count} + 1")
    string(REGEX REPLACE "/.*" "" first "${name}")
    if(name MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "${f}: #include \"${name}\" climbs out of its folder")
    elseif(name MATCHES "/" AND first IN_LIST layers AND NOT first IN_LIST may)
      list(APPEND faults "${f}: #include \"${name}\" reaches ${first}/, above ${folder}/ in the layers")
    endif()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "Includes across the layers (a folder sees only itself and the folders below it: "
    "platform, then standart, then common.lib, xml and host, then title):\n  ${text}\nInclude by the folder's name from a "
    "folder the library links (\"platform/files.h\"), or move the code to the layer that may know it.")
endif()
message(STATUS "${count} includes in ${SRC}: each within its folder's layer")
