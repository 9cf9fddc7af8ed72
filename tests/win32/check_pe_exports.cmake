cmake_minimum_required(VERSION 3.20)
# Fails unless a DLL exports exactly the expected names, bare (no stdcall decoration such
# as "INITDLL@24": the host and the binding ask for the bare names), and imports only
# system DLLs (the C++ runtime, libgcc and the thread library are linked in statically).
# With an import list, every function it imports must be on that list, and every function
# on the list must be imported (a list of reasons that still names what has gone says
# nothing true).
# Arguments: -DOBJDUMP=<objdump> -DDLL=<file> and either -DEXPECTED=<name;name...> or
# -DEXPORTS_MAP=<linker version script whose global names are the expected ones>;
# -DIMPORTS_LIST=<file of "DLL function reason" lines> (optional).
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${DLL} (${err}); build it first.")
endif()

if(EXPORTS_MAP)
  file(READ ${EXPORTS_MAP} map)
  string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" map "${map}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" EXPECTED "${map}")
endif()
list(SORT EXPECTED)

# The names: the lines "[   n] Name" after "[Ordinal/Name Pointer] Table".
string(FIND "${out}" "[Ordinal/Name Pointer] Table" at)
set(names "")
if(at GREATER -1)
  string(SUBSTRING "${out}" ${at} -1 table)
  string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n[ \t]+\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
endif()
list(SORT names)
if(NOT names STREQUAL EXPECTED)
  string(REPLACE ";" " " got "${names}")
  string(REPLACE ";" " " want "${EXPECTED}")
  message(FATAL_ERROR "${DLL} exports [${got}], not exactly [${want}]: keep the module's .def file to its "
    "bare entry points and give no function of ours or of the static libraries an export directive.")
endif()

# Imports: system DLLs only.
set(system KERNEL32 ADVAPI32 msvcrt bcrypt ole32 OLEAUT32 USER32 WS2_32 SHELL32 ntdll)
string(TOUPPER "${system}" system)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
set(foreign "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL].*" "\\1" base "${line}")
  string(TOUPPER "${base}" base)
  if(NOT base IN_LIST system)
    list(APPEND foreign "${base}")
  endif()
endforeach()
if(foreign)
  string(REPLACE ";" " " f "${foreign}")
  message(FATAL_ERROR "${DLL} imports [${f}], which a till does not have: link the runtime statically "
    "(-static -static-libgcc -static-libstdc++, cmake/mingw-i686.cmake).")
endif()

# Imported functions against the list: "DLL function reason" a line, '#' comments. Every
# entry says why the function is there on the oldest Windows a till may run.
if(IMPORTS_LIST)
  file(STRINGS ${IMPORTS_LIST} rows)
  set(allowed "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT row MATCHES "^([A-Za-z0-9_]+)[ \t]+([A-Za-z0-9_]+)[ \t]+[^ \t]")
      message(FATAL_ERROR "${IMPORTS_LIST}: \"${row}\" is not \"DLL function reason\"")
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" base)
    list(APPEND allowed "${base}!${CMAKE_MATCH_2}")
  endforeach()

  # objdump lists each DLL's functions under "DLL Name: X.dll" as "<vma> <hint> <name>"
  # lines up to a blank line; a function imported by ordinal alone has no name.
  string(REPLACE ";" "," text "${out}")
  string(REGEX REPLACE "\r?\n" ";" lines "${text}")
  set(base "")
  set(unlisted "")
  set(imported "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: ([^.]+)\\.")
      string(TOUPPER "${CMAKE_MATCH_1}" base)
    elseif(line STREQUAL "")
      set(base "")
    elseif(base AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([^ ]+)$")
      math(EXPR count "${count} + 1")
      list(APPEND imported "${base}!${CMAKE_MATCH_1}")
      if(NOT "${base}!${CMAKE_MATCH_1}" IN_LIST allowed)
        list(APPEND unlisted "${base}!${CMAKE_MATCH_1}")
      endif()
    elseif(base AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+$")
      list(APPEND unlisted "${base}!(by ordinal)")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${DLL}: no imported function found in objdump's output: has its form changed?")
  endif()
  if(unlisted)
    string(REPLACE ";" " " u "${unlisted}")
    message(FATAL_ERROR "${DLL} imports [${u}], which ${IMPORTS_LIST} does not list. A till may run "
      "Windows 7 SP1: add a function there only with the reason it exists on that version, or keep "
      "the code that needs it out of the DLL.")
  endif()
  set(stale "")
  foreach(entry IN LISTS allowed)
    if(NOT entry IN_LIST imported)
      list(APPEND stale "${entry}")
    endif()
  endforeach()
  if(stale)
    string(REPLACE ";" " " u "${stale}")
    message(FATAL_ERROR "${IMPORTS_LIST} lists [${u}], which ${DLL} no longer imports: take those lines out, "
      "so that the list with its reasons stays what the DLL imports.")
  endif()
  set(checked ", ${count} imported functions, exactly those listed with their reasons in ${IMPORTS_LIST}")
endif()
string(REPLACE ";" " " got "${names}")
message(STATUS "${DLL}: exports exactly [${got}], imports only system DLLs${checked}")
