# The FTP process against a real server on loopback: run
# bench/ftpprocess_bench.sh, which starts vsftpd and compares with curl.
# Not run in CI.
kvt_bench(bench_ftpprocess ${CMAKE_CURRENT_LIST_DIR}/bench_ftpprocess.cpp DEPS kvtvaskw kvt_medium)
kvt_add_string_table(bench_ftpprocess VERSION "bench_ftpprocess 1.0")
