# Filling a container with 100,000 objects and sorting it from suite threads.
kvt_bench(bench_cnr ${CMAKE_CURRENT_SOURCE_DIR}/bench_cnr.cpp DEPS kvt_ui)
kvt_add_string_table(bench_cnr VERSION "bench_cnr 1.0")
