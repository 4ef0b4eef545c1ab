# Reads the dynamic section of every program and shared library of a build
# (the list the configuration writes; those not built yet are skipped) and
# fails on a run path (DT_RUNPATH or DT_RPATH) entry that is empty
# or relative: the dynamic loader takes either from the current directory,
# so a library there of a suite library's name would be loaded. Entries are
# absolute or begin with $ORIGIN.
#   cmake -DBUILD_DIR=<build tree> -DBINARIES=<list file> -DREADELF=<readelf>
#         -P runpathcheck.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT READELF)
  find_program(READELF readelf REQUIRED)
endif()

foreach(program kvtvask kvtmgmtw kvtdescw kvtversw)
  if(NOT EXISTS "${BUILD_DIR}/bin/${program}")
    message(FATAL_ERROR "${program} is not in the build tree's program directory ${BUILD_DIR}/bin")
  endif()
endforeach()

file(STRINGS "${BINARIES}" files)
set(checked 0)
set(faults "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    continue()
  endif()
  # ELF, and of type executable (2) or shared object (3): byte 16, little-endian.
  file(READ "${file}" head LIMIT 18 HEX)
  if(NOT head MATCHES "^7f454c46" OR NOT head MATCHES "(0200|0300)$")
    continue()
  endif()
  execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(APPEND faults "${file}: readelf failed (${result})\n")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCHALL "Library (runpath|rpath): \\[[^]\n]*\\]" paths "${dynamic}")
  foreach(line IN LISTS paths)
    string(REGEX REPLACE "^Library (runpath|rpath): \\[(.*)\\]$" "\\2" value "${line}")
    # Each entry, the empty ones included.
    string(REPLACE ":" ";" entries "x${value}x")
    list(LENGTH entries count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET entries ${i} entry)
      if(i EQUAL 0)
        string(SUBSTRING "${entry}" 1 -1 entry)
      endif()
      if(i EQUAL last)
        string(LENGTH "${entry}" length)
        math(EXPR length "${length} - 1")
        string(SUBSTRING "${entry}" 0 ${length} entry)
      endif()
      if(entry STREQUAL "")
        string(APPEND faults "${file}: empty entry in [${value}]\n")
        break()
      elseif(NOT entry MATCHES "^/" AND NOT entry MATCHES "^\\$(ORIGIN|{ORIGIN})(/|$)")
        string(APPEND faults "${file}: relative entry \"${entry}\" in [${value}]\n")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Run paths that name the current directory:\n${faults}")
endif()
message(STATUS "${checked} programs and libraries checked")
