# Creating and reading the descriptor of a medium of 2,998 files.
if(TARGET kvt_medium)
  kvt_bench(bench_descriptor ${CMAKE_CURRENT_LIST_DIR}/bench_descriptor.cpp DEPS kvtvsk2w kvt_medium)
  # Messages and questions of the library come by number from the table.
  kvt_add_string_table(bench_descriptor VERSION "bench_descriptor 1.0")
endif()
