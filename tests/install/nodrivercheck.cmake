# Installs the suite into a fresh prefix and checks that no installed
# program or library looks at KVT_DRIVER, the variable that names the module
# the programs' test builds load: what is installed loads no module named
# by the environment.
#   cmake -DBUILD_DIR=<build tree> -DPREFIX=<empty directory> -P nodrivercheck.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false "${PREFIX}/bin/*" "${PREFIX}/lib*/*")
list(LENGTH installed count)
if(count LESS 5)
  message(FATAL_ERROR "only ${count} programs and libraries were installed into ${PREFIX}")
endif()
set(faults "")
foreach(path IN LISTS installed)
  file(STRINGS "${path}" named REGEX "KVT_DRIVER" LIMIT_COUNT 1)
  if(named)
    string(APPEND faults "${path} looks at KVT_DRIVER\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
if(faults)
  message(FATAL_ERROR "Installed files that would load a module named by the environment:\n${faults}")
endif()
