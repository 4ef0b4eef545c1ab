# Catalogue builds: a generated PC tree of 100,000 files beside find(1), and
# one host directory of 10,000 entries on the FTP peer beside curl's LIST.
kvt_bench(bench_catalog ${CMAKE_CURRENT_SOURCE_DIR}/bench_catalog.cpp DEPS kvtvaskw kvt_peer_process)
kvt_add_string_table(bench_catalog VERSION "bench_catalog 1.0")
# KVT_BENCH_PROGRAM=1 also runs the fresh jobs in the librarian's test
# build with the maintenance bench's driver (maintenance.cmake).
if(TARGET kvtmgmtw_driven)
  add_dependencies(bench_catalog kvtmgmtw_driven bench_librarian_driver)
  target_compile_definitions(bench_catalog PRIVATE
    KVT_LIBRARIAN_PROGRAM="$<TARGET_FILE:kvtmgmtw_driven>"
    KVT_LIBRARIAN_DRIVER="$<TARGET_FILE:bench_librarian_driver>")
endif()
# The short form (small trees, one round, results checked) runs in ctest,
# with the program's rows where the test build is there.
add_test(NAME bench_catalog.short COMMAND bench_catalog)
if(TARGET kvtmgmtw_driven)
  set_tests_properties(bench_catalog.short PROPERTIES ENVIRONMENT "KVT_BENCH_SHORT=1;KVT_BENCH_PROGRAM=1" LABELS bench)
else()
  set_tests_properties(bench_catalog.short PROPERTIES ENVIRONMENT KVT_BENCH_SHORT=1 LABELS bench)
endif()
# The cold-directory form's short run: skipped (77) where no loop device can
# be mounted.
add_test(NAME bench_catalog.short_cold COMMAND bench_catalog)
set_tests_properties(bench_catalog.short_cold PROPERTIES ENVIRONMENT "KVT_BENCH_SHORT=1;KVT_BENCH_COLD=1"
                     LABELS bench SKIP_RETURN_CODE 77)
