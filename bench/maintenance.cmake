# The maintenance notebook on a catalogue of 100,000 file records.
kvt_bench(bench_maintenance ${CMAKE_CURRENT_LIST_DIR}/bench_maintenance.cpp DEPS kvtvaskw)
kvt_add_string_table(bench_maintenance VERSION "bench_maintenance 1.0")
