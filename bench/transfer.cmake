# The transfer engine: its cost per file and the progress window's update.
kvt_bench(bench_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_transfer.cpp DEPS kvtvaskw)
# The windows' texts come by number from the table.
kvt_add_string_table(bench_transfer VERSION "bench_transfer 1.0")
# The short form (few files, one run of each, results checked).
add_test(NAME bench_transfer.short COMMAND bench_transfer)
set_tests_properties(bench_transfer.short PROPERTIES ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench)
