# Filling a container with 100,000 objects and sorting it from suite threads.
kvt_bench(bench_cnr ${CMAKE_CURRENT_SOURCE_DIR}/bench_cnr.cpp DEPS kvt_ui)
kvt_add_string_table(bench_cnr VERSION "bench_cnr 1.0")
# The short form: 2,000 objects, one round, checked (ctest).
add_test(NAME bench_cnr.short COMMAND bench_cnr)
set_tests_properties(bench_cnr.short PROPERTIES
  ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
