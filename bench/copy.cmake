# The copy process against cp -r on a generated medium.
kvt_bench(bench_copy ${CMAKE_CURRENT_LIST_DIR}/bench_copy.cpp DEPS kvtvaskw kvt_medium)
kvt_add_string_table(bench_copy VERSION "bench_copy 1.0")
