# Installs the suite into a fresh prefix and checks that the programs lie
# together in <prefix>/bin, each beside the others, and load the suite's
# libraries from <prefix>/lib, not from the build tree.
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<empty directory> -P installcheck.cmake
set(programs kvtvask kvtmgmtw kvtdescw kvtversw)

foreach(program IN LISTS programs)
  if(NOT EXISTS "${BUILD_DIR}/bin/${program}")
    message(FATAL_ERROR "${program} is not in the build tree's program directory ${BUILD_DIR}/bin")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(program IN LISTS programs)
  set(path "${PREFIX}/bin/${program}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${program} was not installed into ${PREFIX}/bin")
  endif()
  execute_process(COMMAND ldd "${path}" OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR libraries MATCHES "not found")
    message(FATAL_ERROR "${program}: libraries not found:\n${libraries}")
  endif()
  string(REGEX MATCHALL "[^\n]*libkvt[^\n]*" own "${libraries}")
  foreach(line IN LISTS own)
    string(FIND "${line}" "=> ${PREFIX}/" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program} loads a library from outside the install: ${line}")
    endif()
  endforeach()
endforeach()

# The README's link to the guide, and the guide's images, work where they are installed.
foreach(file README.md docs/user-guide.md docs/images)
  if(NOT EXISTS "${PREFIX}/share/doc/vask/${file}")
    message(FATAL_ERROR "${file} was not installed into ${PREFIX}/share/doc/vask")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
