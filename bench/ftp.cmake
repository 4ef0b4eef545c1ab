# The FTP client against a real server on loopback: run bench/ftp_bench.sh,
# which starts vsftpd and compares with curl. Not run in CI.
kvt_bench(bench_ftp ${CMAKE_CURRENT_SOURCE_DIR}/ftp_bench.cpp DEPS kvtvaskw)
kvt_add_string_table(bench_ftp VERSION "bench_ftp 1.0")
