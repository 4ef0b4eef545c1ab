# Catalogues of 10,000 and 100,000 file records: writing, reading, re-keying.
if(TARGET kvtvaskw)
  kvt_bench(bench_repository ${CMAKE_CURRENT_LIST_DIR}/bench_repository.cpp DEPS kvtvaskw)
  kvt_add_string_table(bench_repository VERSION "bench")
endif()
# The short form: 2,000 records, one round, checked (ctest).
if(TARGET bench_repository)
  add_test(NAME bench_repository.short COMMAND bench_repository)
  set_tests_properties(bench_repository.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
