# Runs each program with --help, -h and with an option it does not know,
# with no display and no Qt platform named: the usage comes on standard
# output with exit status 0 (2 and a line on standard error for the unknown
# option), and no window system is needed for it. Started so to show its
# windows, a program says in one line on standard error that it needs a
# display and how to give one, and ends with 1 (not an abort).
#   cmake -DPROGRAM_DIR=<directory of the programs> -P commandlinecheck.cmake
cmake_minimum_required(VERSION 3.25)

set(faults "")
foreach(program kvtvask kvtmgmtw kvtdescw kvtversw)
  set(path "${PROGRAM_DIR}/${program}")
  if(NOT EXISTS "${path}")
    string(APPEND faults "${program}: not built in ${PROGRAM_DIR}\n")
    continue()
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            "${path}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  string(STRIP "${err}" line)
  if(NOT result STREQUAL "1" OR line MATCHES "\n" OR NOT line MATCHES "needs a display"
     OR NOT line MATCHES "DISPLAY" OR NOT line MATCHES "QT_QPA_PLATFORM=offscreen")
    string(APPEND faults "${program} without a display: exit status ${result}, standard error:\n${err}\n")
  endif()
  foreach(way help h unknown)
    if(way STREQUAL "help")
      set(arguments --help)
      set(expected 0)
    elseif(way STREQUAL "h")
      set(arguments -h)
      set(expected 0)
    else()
      set(arguments /somewhere --no-such-option)
      set(expected 2)
    endif()
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
              "${path}" ${arguments}
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT result STREQUAL "${expected}")
      string(APPEND faults "${program} ${arguments}: exit status ${result}, not ${expected}\n${err}\n")
    endif()
    if(NOT out MATCHES "^Usage: ${program}")
      string(APPEND faults "${program} ${arguments}: no usage on standard output:\n${out}\n")
    endif()
    if(way STREQUAL "unknown" AND NOT err MATCHES "unknown option --no-such-option")
      string(APPEND faults "${program} ${arguments}: the option is not named on standard error:\n${err}\n")
    endif()
    if(NOT way STREQUAL "unknown" AND NOT err STREQUAL "")
      string(APPEND faults "${program} ${arguments}: wrote to standard error:\n${err}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "${faults}")
endif()
