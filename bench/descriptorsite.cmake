# A descriptor created from an FTP site on the pyftpdlib peer, against curl
# fetching the same shelves in one command.
if(TARGET kvt_medium AND TARGET kvt_peer_process)
  kvt_bench(bench_descriptor_site ${CMAKE_CURRENT_LIST_DIR}/bench_descriptor_site.cpp
            DEPS kvtvsk2w kvt_medium kvt_peer_process)
  kvt_add_string_table(bench_descriptor_site VERSION "bench_descriptor_site 1.0")
endif()
# The short form: 20 shelves, 80 books, one round, checked (ctest).
if(TARGET bench_descriptor_site)
  add_test(NAME bench_descriptor_site.short COMMAND bench_descriptor_site)
  set_tests_properties(bench_descriptor_site.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1" LABELS bench TIMEOUT 300)
endif()
