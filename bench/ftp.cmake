# The FTP client against a real server on loopback: run bench/ftp_bench.sh,
# which starts vsftpd and interleaves it with curl. Without arguments it
# runs against the FTP test peer on loopback.
if(TARGET kvt_peer_process)
  kvt_bench(bench_ftp ${CMAKE_CURRENT_SOURCE_DIR}/ftp_bench.cpp DEPS kvtvaskw kvt_peer_process)
  kvt_add_string_table(bench_ftp VERSION "bench_ftp 1.0")
  # The short form: 1 MiB to the test peer and back, one round, checked.
  add_test(NAME bench_ftp.short COMMAND bench_ftp)
  set_tests_properties(bench_ftp.short PROPERTIES ENVIRONMENT "KVT_BENCH_SHORT=1" LABELS bench TIMEOUT 300)
endif()
