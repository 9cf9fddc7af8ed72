# Puts together the files of the release package in STAGE (then zipped by CPack):
# the plug-in and the host tool stripped, each with its debug information in a file of its
# own that the stripped file names (debuglink), the plug-in's linker map, a sample update
# for the tool, the install notes, the licences of the libraries linked in, and SHA256SUMS
# over all of them.
# Arguments: -DSTAGE=<folder> -DOBJCOPY=<objcopy> -DPLUGIN=<dll> -DTOOL=<exe> -DMAP=<map>
# -DNOTES=<install notes> -DDEPS_SOURCES=<folder of the libraries' Debian source trees>
# -DSYSTEM_DOCS=<the system's package documentation, /usr/share/doc>
# -DSAMPLE=<an update for the tool to replay> -DSOURCE_DIR=<checkout>
# -DBINARY_DIR=<build folder> -DDEPS_PREFIX=<static libraries' prefix>.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/support ${STAGE}/licences)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "${cmd} failed (${rc}): ${err}")
  endif()
endfunction()

# stripped(<module> <folder>): <folder>/<name> without its debug information, which goes
# to <folder>/<name>.debug, named in the stripped file with its checksum, so that a
# debugger given both finds it.
function(stripped module folder)
  get_filename_component(name ${module} NAME)
  set(debug ${folder}/${name}.debug)
  run(${OBJCOPY} --only-keep-debug ${module} ${debug})
  run(${OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${module} ${folder}/${name})
endfunction()

# objcopy writes the time of the run into a PE header unless told a fixed one: the time
# stamp 0, as the linker leaves it (--no-insert-timestamp), so that the stripped file and
# the checksum of the debug file it holds are the same for every build of one commit.
set(ENV{SOURCE_DATE_EPOCH} 0)
stripped(${PLUGIN} ${STAGE})
stripped(${TOOL} ${STAGE}/support)
# The map names the files the linker read by the paths it was given: the checkout, the build
# folder and the static libraries' prefix take the names the debug information gives them
# (cmake/windows.cmake), so that the package holds no path of the machine it was built on.
file(READ ${MAP} map)
# The more particular paths first: the prefix and the build folder may lie in the checkout.
string(REPLACE "${DEPS_PREFIX}" /zqnvidt-deps map "${map}")
string(REPLACE "${BINARY_DIR}" /zqnvidt-build map "${map}")
string(REPLACE "${SOURCE_DIR}" /zqnvidt map "${map}")
file(WRITE ${STAGE}/ZQNVidT.map "${map}")
# One update for the tool to replay through the installed plug-in (INSTALL.txt, step 6).
file(MAKE_DIRECTORY ${STAGE}/support/sample)
configure_file(${SAMPLE} ${STAGE}/support/sample/ COPYONLY)
# The notes are read on the till: CR LF, as every Windows editor shows it.
file(READ ${NOTES} notes)
string(REPLACE "\n" "\r\n" notes "${notes}")
file(WRITE ${STAGE}/INSTALL.txt "${notes}")

# licence(<file name> <candidates...>): the first file of the candidates that exists.
function(licence name)
  foreach(f ${ARGN})
    file(GLOB found ${f})
    if(found)
      list(GET found 0 first)
      configure_file(${first} ${STAGE}/licences/${name} COPYONLY)
      return()
    endif()
  endforeach()
  string(REPLACE ";" ", " tried "${ARGN}")
  message(FATAL_ERROR "No licence text for ${name}: none of ${tried} (bash .ci/win32-deps unpacks the sources)")
endfunction()

licence(libxml2.txt ${DEPS_SOURCES}/libxml2-*/Copyright ${SYSTEM_DOCS}/libxml2/copyright)
licence(libxslt.txt ${DEPS_SOURCES}/libxslt-*/COPYING ${SYSTEM_DOCS}/libxslt1.1/copyright)
licence(libzip.txt ${DEPS_SOURCES}/libzip-*/LICENSE ${SYSTEM_DOCS}/libzip4/copyright)
licence(zlib.txt ${DEPS_SOURCES}/zlib-*/LICENSE ${SYSTEM_DOCS}/zlib1g/copyright)
# The MinGW-w64 start-up code and the thread library (winpthreads).
licence(mingw-w64-runtime.txt ${SYSTEM_DOCS}/mingw-w64-i686-dev/copyright ${SYSTEM_DOCS}/mingw-w64-common/copyright)

# libgcc and the C++ library: the GCC runtime library exception, cut out of the compiler
# package's copyright file.
set(gcc_copyright ${SYSTEM_DOCS}/gcc-mingw-w64-base/copyright)
if(NOT EXISTS ${gcc_copyright})
  message(FATAL_ERROR "${gcc_copyright} is missing: the GCC runtime library exception comes from there")
endif()
file(READ ${gcc_copyright} text)
string(FIND "${text}" "GCC RUNTIME LIBRARY EXCEPTION" from)
string(FIND "${text}" "requirements of the license of GCC." to)
if(from EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "${gcc_copyright} holds no GCC runtime library exception")
endif()
math(EXPR length "${to} - ${from} + 35")
string(SUBSTRING "${text}" ${from} ${length} exception)
file(WRITE ${STAGE}/licences/gcc-runtime-exception.txt
  "libgcc and libstdc++, linked into the modules, are GPLv3 with this exception:\n\n${exception}\n")

# The checksums, in the form sha256sum -c reads, of every file but this one.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(sums "")
foreach(f ${files})
  file(SHA256 ${STAGE}/${f} h)
  string(APPEND sums "${h}  ${f}\n")
endforeach()
file(WRITE ${STAGE}/SHA256SUMS "${sums}")
