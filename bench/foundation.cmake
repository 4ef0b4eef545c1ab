# Foundation library: shelf files and building a package.
if(TARGET kvtvsk1w)
  kvt_bench(bench_foundation ${CMAKE_CURRENT_LIST_DIR}/bench_foundation.cpp DEPS kvtvsk1w)
  kvt_add_string_table(bench_foundation VERSION "bench")
endif()
# The short form: 500 books, 300 elements, briefly, checked (ctest).
if(TARGET bench_foundation)
  add_test(NAME bench_foundation.short COMMAND bench_foundation --benchmark_min_time=0.01)
  set_tests_properties(bench_foundation.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
