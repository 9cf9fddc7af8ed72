cmake_minimum_required(VERSION 3.20)
# The sample session replayed from a folder with a Cyrillic name, its files renamed with
# Cyrillic letters, the plug-in loaded from a Cyrillic folder, the documents written into
# one, and the title log named with a letter of the Western 8-bit code page: every update
# is delivered, each document equals the checked-in one as canonical XML (the tool's
# own --compare) and the index names the files as they are called.
# Arguments: -DTOOL=<qx5host> -DPLUGIN=<plug-in> -DSAMPLES=<folder> -DEXPECTED=<folder>
# -DOUT=<folder> [-DEMULATOR=<command|args>] [-DWINDOWS=ON].
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE "${OUT}")
set(till "${OUT}/Касса 1")
set(updates "${till}/образцы")
set(program "${till}/Программа")
file(MAKE_DIRECTORY "${updates}" "${program}")
file(GLOB samples "${SAMPLES}/*.xml")
list(LENGTH samples n)
foreach(s IN LISTS samples)
  get_filename_component(name "${s}" NAME_WE)
  configure_file("${s}" "${updates}/${name}-чек.xml" COPYONLY)
endforeach()
get_filename_component(plugin_name "${PLUGIN}" NAME)
configure_file("${PLUGIN}" "${program}/${plugin_name}" COPYONLY)

# Wine reads the arguments and file names in the locale's encoding.
function(run_tool)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${EMULATOR} "${TOOL}" --plugin "${program}/${plugin_name}"
    ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc INPUT_FILE /dev/null)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

set(documents "${till}/Выход")
set(log "${OUT}/café.log")
run_tool(--out "${documents}" --compare "${EXPECTED}" --log "${log}" --log-level 2 "${updates}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qx5host ended with ${rc}, not 0:\n${err}\n${out}")
endif()
foreach(expected "${n} updates fed, ${n} commands received" "${n} same, 0 differ, 0 missing")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "qx5host did not say \"${expected}\":\n${err}\n${out}")
  endif()
endforeach()
file(READ "${documents}/index.tsv" index)
string(FIND "${index}" "\t021-5-card-чек.xml\tyes\tsend=021-5.send.xml itv=021-5.itv.xml\t2026-12-22T13:02:47\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "index.tsv does not name 021-5-card-чек.xml with its documents:\n${index}")
endif()
file(READ "${log}" title_log)
string(FIND "${title_log}" "Situation=\"5\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the title log ${log} holds no update text")
endif()

# On Windows: the plug-in reads its log's name as 8-bit text of the system code page, so
# a Cyrillic name cannot cross (code page 1252) and is refused before anything is sent;
# and the shell leaves wildcards to the program, which matches them without regard to
# the case of ASCII letters.
if(WINDOWS)
  run_tool(--log "${till}/журнал.log" "${updates}")
  string(FIND "${err}" "the title log's path '${till}/журнал.log' cannot be written in the system code page" at)
  if(NOT rc EQUAL 2 OR at EQUAL -1)
    message(FATAL_ERROR "a Cyrillic --log gave ${rc}, not the usage error:\n${err}")
  endif()
  foreach(case "${updates}/0?1-*-чек.XML|0|5 updates checked" "${updates}/*.json|2|no file matches ${updates}/*.json")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 pattern)
    list(GET case 1 status)
    list(GET case 2 expected)
    run_tool(--check "${pattern}")
    string(FIND "${err}" "${expected}" at)
    if(NOT rc EQUAL status OR at EQUAL -1)
      message(FATAL_ERROR "${pattern} gave ${rc}, not ${status} with \"${expected}\":\n${err}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE "${OUT}")
