# The window layer: filling and updating controls from a suite thread.
kvt_bench(bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp DEPS kvt_ui)
# The short form: 2,000 items, one round, checked (ctest).
add_test(NAME bench_ui.short COMMAND bench_ui --benchmark_min_time=0.01)
set_tests_properties(bench_ui.short PROPERTIES
  ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
