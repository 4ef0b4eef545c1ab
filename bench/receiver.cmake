# The receiver's start on a medium of 2,998 files with products.
if(TARGET kvt_medium)
  kvt_bench(bench_receiver ${CMAKE_CURRENT_LIST_DIR}/bench_receiver.cpp DEPS kvtvaskw kvt_medium)
  kvt_add_string_table(bench_receiver VERSION "bench_receiver 1.0")
endif()
# The short form: 200 files, views of 2,000 objects, one round, checked (ctest).
if(TARGET bench_receiver)
  add_test(NAME bench_receiver.short COMMAND bench_receiver)
  set_tests_properties(bench_receiver.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
