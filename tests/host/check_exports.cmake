# Fails unless the plug-in's dynamic symbol table defines exactly the six entry points:
# anything else of ours that leaks out could be bound by the host or by another plug-in.
# Arguments: -DNM=<nm> -DPLUGIN=<file>.
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm could not read ${PLUGIN} (${err}); build the plug-in target ZQNVidT first.")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected DONEDLL GetQX5ClientInterface GetQX5ServerInterface INITDLL QX5InterfaceClientEvents QX5InterfaceServerEvents)
if(NOT names STREQUAL expected)
  string(REPLACE ";" " " got "${names}")
  message(FATAL_ERROR "${PLUGIN} defines the dynamic symbols [${got}], not only the six entry points; "
    "give every other function hidden visibility and keep src/host/exports.map to the six names.")
endif()
message(STATUS "${PLUGIN}: only the six entry points")
