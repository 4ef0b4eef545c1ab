# Foundation library: shelf files and building a package.
if(TARGET kvtvsk1w)
  kvt_bench(bench_foundation ${CMAKE_CURRENT_LIST_DIR}/bench_foundation.cpp DEPS kvtvsk1w)
  kvt_add_string_table(bench_foundation VERSION "bench")
endif()
