# The maintenance notebook on a catalogue of 100,000 file records.
# It drives the librarian's test build (programs/driven), which loads its
# driver; built where KVT_PROGRAM_DRIVER is on.
if(NOT TARGET kvtmgmtw_driven)
  return()
endif()
kvt_bench(bench_maintenance ${CMAKE_CURRENT_LIST_DIR}/bench_maintenance.cpp DEPS kvtvaskw)
kvt_add_string_table(bench_maintenance VERSION "bench_maintenance 1.0")
# The driver that the bench loads into the librarian's test build (KVT_DRIVER).
add_library(bench_librarian_driver MODULE ${CMAKE_CURRENT_LIST_DIR}/librariandriver.cpp)
target_link_libraries(bench_librarian_driver PRIVATE kvtvaskw)
target_include_directories(bench_librarian_driver PRIVATE ${PROJECT_SOURCE_DIR})
kvt_common_options(bench_librarian_driver)
add_dependencies(bench_maintenance kvtmgmtw_driven bench_librarian_driver)
target_compile_definitions(bench_maintenance PRIVATE
  KVT_LIBRARIAN_PROGRAM="$<TARGET_FILE:kvtmgmtw_driven>"
  KVT_LIBRARIAN_DRIVER="$<TARGET_FILE:bench_librarian_driver>")
# The short form: 2,000 records, one round, every check; fails on a failed check.
add_test(NAME bench_maintenance.short COMMAND bench_maintenance)
set_tests_properties(bench_maintenance.short PROPERTIES
  ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
