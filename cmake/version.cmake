# The library's version and name, as the plug-in itself states them: its version is
# TZQNVideoTitleInterface::DLLVersion (src/title/Main.h), its description the one the host
# shows (src/title/Main.cpp). The version resources and the package take them from there,
# so the number is changed in one place; a change of either file configures again.
set(zqn_version_sources ${CMAKE_SOURCE_DIR}/src/title/Main.h ${CMAKE_SOURCE_DIR}/src/title/Main.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zqn_version_sources})
file(READ ${CMAKE_SOURCE_DIR}/src/title/Main.h zqn_text)
if(NOT zqn_text MATCHES "static constexpr int32_t DLLVersion = ([0-9]+);")
  message(FATAL_ERROR "src/title/Main.h: no \"static constexpr int32_t DLLVersion = <number>;\" to take the version from")
endif()
set(ZQN_VERSION ${CMAKE_MATCH_1})
file(READ ${CMAKE_SOURCE_DIR}/src/title/Main.cpp zqn_text)
if(NOT zqn_text MATCHES "const char kDescription\\[\\] = \"([^\"]+)\";")
  message(FATAL_ERROR "src/title/Main.cpp: no \"const char kDescription[] = \\\"...\\\";\" to take the product name from")
endif()
set(ZQN_PRODUCT_NAME "${CMAKE_MATCH_1}")
unset(zqn_text)

set(ZQN_COMPANY "The ZQNVidT project")
set(ZQN_COPYRIGHT "Copyright (C) 2026 The ZQNVidT project")
message(STATUS "ZQNVidT version ${ZQN_VERSION}: \"${ZQN_PRODUCT_NAME}\"")
