# The maintenance notebook on a catalogue of 100,000 file records.
kvt_bench(bench_maintenance ${CMAKE_CURRENT_LIST_DIR}/bench_maintenance.cpp DEPS kvtvaskw)
kvt_add_string_table(bench_maintenance VERSION "bench_maintenance 1.0")
# The short form: 2,000 records, one round, every check; fails on a failed check.
add_test(NAME bench_maintenance.short COMMAND bench_maintenance)
set_tests_properties(bench_maintenance.short PROPERTIES
  ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
