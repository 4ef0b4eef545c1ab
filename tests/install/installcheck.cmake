# Installs the suite into a fresh prefix and checks that the programs lie
# together in <prefix>/bin, each beside the others, and load the suite's
# libraries from <prefix>/lib, not from the build tree, and no module that
# the environment names.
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

# Every installed document's relative links (documents and images) lead to
# installed files, and every document it names lies in the install: by its
# path in the source tree ("docs/ci.md", from the top) or by its name alone
# ("ci.md", beside it).
set(doc "${PREFIX}/share/doc/vask")
foreach(file README.md docs/user-guide.md docs/architecture.md)
  if(NOT EXISTS "${doc}/${file}")
    message(FATAL_ERROR "${file} was not installed into ${doc}")
  endif()
endforeach()
file(GLOB_RECURSE documents RELATIVE "${doc}" "${doc}/*.md")
foreach(file IN LISTS documents)
  file(READ "${doc}/${file}" text)
  get_filename_component(base "${doc}/${file}" DIRECTORY)
  # A link's target follows "](". The bracket is replaced first: CMake's
  # lists do not split inside square brackets.
  string(REPLACE "](" "<link>(" text "${text}")
  string(REGEX MATCHALL "<link>\\([A-Za-z0-9_./#-]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>\\(([^#]*).*\\)$" "\\1" target "${link}")
    if(NOT target STREQUAL "" AND NOT EXISTS "${base}/${target}")
      message(FATAL_ERROR "${file} links ${target}, which is not installed")
    endif()
  endforeach()
  string(REGEX MATCHALL "[A-Za-z0-9_./-]*[A-Za-z0-9_-]+\\.md" named "${text}")
  foreach(name IN LISTS named)
    if(name MATCHES "docs/[A-Za-z0-9_-]+\\.md$")
      string(REGEX MATCH "docs/[A-Za-z0-9_-]+\\.md$" target "${name}")
      set(path "${doc}/${target}")
    elseif(name MATCHES "/")
      continue()  # a link, checked above, or a path outside the documents
    else()
      set(target "${name}")
      set(path "${base}/${name}")
    endif()
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${file} names ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

# The page of the manual update check and the guide lie with the documents.
foreach(dir "${BUILD_DIR}/share/doc/vask" "${PREFIX}/share/doc/vask")
  if(NOT EXISTS "${dir}/docs/user-guide.md")
    message(FATAL_ERROR "the guide is not in ${dir}/docs")
  endif()
  if(NOT EXISTS "${dir}/updatew.htm")
    message(FATAL_ERROR "updatew.htm is not in ${dir}")
  endif()
endforeach()

# No installed program or library looks at KVT_DRIVER, the variable that
# names the module the programs' test builds load: what is installed loads
# no module named by the environment.
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${PREFIX}/bin/*" "${PREFIX}/lib*/*")
foreach(path IN LISTS installed)
  file(STRINGS "${path}" named REGEX "KVT_DRIVER" LIMIT_COUNT 1)
  if(named)
    message(FATAL_ERROR "${path} looks at KVT_DRIVER: it would load a module named by the environment")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
