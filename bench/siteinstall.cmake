# Installing a medium from an FTP and an HTTP site as the receiver does,
# against curl fetching the same files.
if(TARGET kvt_medium AND TARGET kvt_peer_process)
  kvt_bench(bench_site_install ${CMAKE_CURRENT_LIST_DIR}/bench_site_install.cpp
            DEPS kvtvaskw kvt_medium kvt_peer_process)
  kvt_add_string_table(bench_site_install VERSION "bench_site_install 1.0")
  # The short form: 2 shelves, 8 books, one round per site, every file checked.
  add_test(NAME bench_site_install.short COMMAND bench_site_install)
  set_tests_properties(bench_site_install.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
