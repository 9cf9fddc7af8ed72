cmake_minimum_required(VERSION 3.20)
# Replays the samples through the Windows plug-in with the Windows host tool under Wine
# into OUT/windows, and, where the Linux build folder holds its host tool and plug-in,
# through those into OUT/linux; fails unless every update was delivered.
# Arguments: -DEMULATOR=<command|args> -DTOOL=<qx5host.exe> -DPLUGIN=<ZQNVidT.dll>
# -DSAMPLES=<folder> -DOUT=<folder> [-DLINUX_BUILD=<folder>].
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${OUT})
file(GLOB samples ${SAMPLES}/*.xml)
list(LENGTH samples n)

function(replay what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc INPUT_FILE /dev/null)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: qx5host ended with ${rc}, not 0:\n${err}\n${out}")
  endif()
  if(NOT err MATCHES "${n} updates? fed, ${n} commands? received")
    message(FATAL_ERROR "${what}: qx5host did not deliver all ${n} samples:\n${err}")
  endif()
  if(err MATCHES "warning")
    message(FATAL_ERROR "${what}: qx5host warned:\n${err}")
  endif()
  message(STATUS "${what}: ${n} samples replayed")
endfunction()

replay("Windows (Wine)" ${EMULATOR} ${TOOL} --plugin ${PLUGIN} --out ${OUT}/windows ${SAMPLES})
if(LINUX_BUILD AND EXISTS ${LINUX_BUILD}/qx5host AND EXISTS ${LINUX_BUILD}/ZQNVidT.so)
  replay("Linux (${LINUX_BUILD})" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LINUX_BUILD}
    ${LINUX_BUILD}/qx5host --plugin ${LINUX_BUILD}/ZQNVidT.so --out ${OUT}/linux ${SAMPLES})
elseif(LINUX_BUILD)
  message(STATUS "No Linux build at \"${LINUX_BUILD}\": the documents are compared with the checked-in ones")
endif()
