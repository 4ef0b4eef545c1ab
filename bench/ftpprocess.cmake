# The FTP process sending a generated medium through its three windows: run
# bench/ftpprocess_bench.sh, which starts vsftpd and interleaves it with
# curl. Without arguments it runs against the FTP test peer on loopback.
if(TARGET kvt_peer_process)
  kvt_bench(bench_ftpprocess ${CMAKE_CURRENT_LIST_DIR}/bench_ftpprocess.cpp DEPS kvtvaskw kvt_medium kvt_peer_process)
  kvt_add_string_table(bench_ftpprocess VERSION "bench_ftpprocess 1.0")
  # The short form: 4 books of 64 KiB to the test peer, one round, checked.
  add_test(NAME bench_ftpprocess.short COMMAND bench_ftpprocess)
  set_tests_properties(bench_ftpprocess.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
