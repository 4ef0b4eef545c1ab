# Creating and reading the descriptor of a medium of 2,998 files.
if(TARGET kvt_medium)
  kvt_bench(bench_descriptor ${CMAKE_CURRENT_LIST_DIR}/bench_descriptor.cpp DEPS kvtvsk2w kvt_medium)
  # Messages and questions of the library come by number from the table.
  kvt_add_string_table(bench_descriptor VERSION "bench_descriptor 1.0")
endif()
# The short form: a medium of 200 files, one round, checked (ctest).
if(TARGET bench_descriptor)
  add_test(NAME bench_descriptor.short COMMAND bench_descriptor)
  set_tests_properties(bench_descriptor.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
