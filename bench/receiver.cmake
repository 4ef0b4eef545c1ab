# The receiver's start on a medium of 2,998 files with products.
if(TARGET kvt_medium)
  kvt_bench(bench_receiver ${CMAKE_CURRENT_LIST_DIR}/bench_receiver.cpp DEPS kvtvaskw kvt_medium)
  kvt_add_string_table(bench_receiver VERSION "bench_receiver 1.0")
endif()
