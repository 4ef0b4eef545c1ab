# The copy process against cp -r on a generated medium.
kvt_bench(bench_copy ${CMAKE_CURRENT_LIST_DIR}/bench_copy.cpp DEPS kvtvaskw kvt_medium)
kvt_add_string_table(bench_copy VERSION "bench_copy 1.0")
# The short form (small media, one round, every copy checked) fails CI when
# the bench breaks.
add_test(NAME bench_copy.short COMMAND bench_copy)
set_tests_properties(bench_copy.short PROPERTIES ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench)
