# Helpers that keep every folder's CMakeLists.txt short. A folder's sources
# are the *.cpp files in it; its headers are its interface.

# -Werror=reorder: members are initialised in the order of their declaration,
# whatever the constructor's list says; a list in another order hides a
# member read before it is made.
set(KVT_WARNINGS -Wall -Wextra -Werror=format-security -Wformat-nonliteral -Wformat=2 -Werror=reorder)

function(kvt_common_options target)
  target_compile_options(${target} PRIVATE ${KVT_WARNINGS})
  if(KVT_UNITY_BUILD)
    # In a batch every file but the first counts as a header to GCC, which
    # then warns of each test fixture in an anonymous namespace.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(KVT_SANITIZE)
    target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(KVT_FUZZ)
    # Coverage for the fuzzer in every library; only the fuzz_* programs
    # link libFuzzer itself.
    target_compile_options(${target} PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(KVT_TSAN)
    target_compile_options(${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# Unity builds (KVT_UNITY_BUILD): a target's sources are compiled in batches,
# one compiler run per batch, so the headers are read and their inline code
# compiled once per batch instead of once per file. A file whose file-local
# names (anonymous namespace, static) repeat those of another file of its
# target is named under SEPARATE and compiled on its own. What a file brings
# into the global scope (using-declarations) is seen by the files after it in
# its batch: two helpers of one name from different namespaces then overload
# each other silently, so such helpers get names of their own.
function(kvt_separate_sources)
  foreach(file ${ARGN})
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# kvt_library(<name> <STATIC|SHARED|OBJECT> [DEPS ...] [SOURCES ...]
#             [SEPARATE <file>...])
# Builds the *.cpp of the current folder into <name>. The include root is the
# source tree's top, so headers are included as "platform/base/istring.h".
function(kvt_library name kind)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;SEPARATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  kvt_separate_sources(${ARG_SEPARATE})
  add_library(${name} ${kind} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  kvt_common_options(${name})
endfunction()

# kvt_test(<name> [LABELS ...] [DEPS ...] [MAIN <target>] [VERSION <text>]
#          [SHARDS <n>] [SEPARATE <file>...])
# One GoogleTest executable from the *.cpp of the current tests folder, with
# the suite's string table (VERSION is its text 10000). Each test case is
# registered with CTest as <name>.<suite>.<case>. With SHARDS (for programs
# whose cases can share a process) the cases run in n processes instead,
# registered as <name>.shard<k>: a sanitizer build's process start costs a
# second or more. KVT_TEST_PER_CASE=ON registers every case even then.
# TIMEOUT (seconds) replaces the preset's limit for each entry: for programs
# whose cases mount shares, which take minutes under load.
function(kvt_test name)
  cmake_parse_arguments(ARG "" "MAIN;VERSION;SHARDS;TIMEOUT" "LABELS;DEPS;SOURCES;SEPARATE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    return()
  endif()
  kvt_separate_sources(${ARG_SEPARATE})
  if(NOT ARG_MAIN)
    set(ARG_MAIN kvt_test_main)
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ARG_MAIN} kvt_test_source_dir GTest::gmock GTest::gtest)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  kvt_common_options(${name})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${name} 1.0")
  endif()
  kvt_add_string_table(${name} VERSION "${ARG_VERSION}")
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # Labels go on the folder: gtest_discover_tests splits list values given
  # as PROPERTIES. The test mains set QT_QPA_PLATFORM=offscreen themselves.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
  if(ARG_SHARDS AND NOT KVT_TEST_PER_CASE)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}.shard${shard} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      if(ARG_TIMEOUT)
        set_tests_properties(${name}.shard${shard} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
      endif()
    endforeach()
  else()
    set(timeout)
    if(ARG_TIMEOUT)
      set(timeout PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${name}." ${timeout})
  endif()
endfunction()

# kvt_test_build_paths(<test> <variable> <path> [<variable> <path>]...)
# Paths of the build tree (generator expressions allowed) given to a test
# program as kvt::test::<variable> (tests/support/buildpaths.h), in a source
# generated for it alone.
function(kvt_test_build_paths test)
  set(content "#include \"support/buildpaths.h\"\n\nnamespace kvt::test {\n\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args variable path)
    string(APPEND content "const char *const ${variable} = \"${path}\";\n")
  endwhile()
  string(APPEND content "\n} // namespace kvt::test\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${test}_buildpaths.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON GENERATED ON)
  target_sources(${test} PRIVATE ${file})
endfunction()

# kvt_program(<name> <sources...>)
# One of the suite's programs, built into the programs' common directory.
function(kvt_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KVT_PROGRAM_DIR})
  kvt_common_options(${name})
endfunction()
