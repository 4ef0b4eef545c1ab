# Catalogues of 10,000 and 100,000 file records: writing, reading, re-keying.
if(TARGET kvtvaskw)
  kvt_bench(bench_repository ${CMAKE_CURRENT_LIST_DIR}/bench_repository.cpp DEPS kvtvaskw)
  kvt_add_string_table(bench_repository VERSION "bench")
endif()
