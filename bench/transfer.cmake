# The transfer engine: its cost per file and the progress window's update.
kvt_bench(bench_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_transfer.cpp DEPS kvtvaskw)
# The windows' texts come by number from the table.
kvt_add_string_table(bench_transfer VERSION "bench_transfer 1.0")
