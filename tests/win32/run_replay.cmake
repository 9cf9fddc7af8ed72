cmake_minimum_required(VERSION 3.20)
# Replays the samples through the Windows plug-in with the Windows host tool under Wine,
# writing the commands and title documents into OUT; fails unless every update was
# delivered. Arguments: -DEMULATOR=<command|args> -DTOOL=<qx5host.exe> -DPLUGIN=<ZQNVidT.dll>
# -DSAMPLES=<folder> -DOUT=<folder>.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${OUT})
file(GLOB samples ${SAMPLES}/*.xml)
list(LENGTH samples n)
execute_process(COMMAND ${EMULATOR} ${TOOL} --plugin ${PLUGIN} --out ${OUT} ${SAMPLES}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc INPUT_FILE /dev/null)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qx5host.exe ended with ${rc}, not 0:\n${err}\n${out}")
endif()
if(NOT err MATCHES "${n} updates fed, ${n} commands received")
  message(FATAL_ERROR "qx5host.exe did not deliver all ${n} samples:\n${err}")
endif()
if(err MATCHES "warning")
  message(FATAL_ERROR "qx5host.exe warned:\n${err}")
endif()
message(STATUS "${n} samples replayed into ${OUT}")
