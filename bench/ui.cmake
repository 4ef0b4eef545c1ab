# The window layer: filling and updating controls from a suite thread.
kvt_bench(bench_ui ${CMAKE_CURRENT_LIST_DIR}/bench_ui.cpp DEPS kvt_ui)
