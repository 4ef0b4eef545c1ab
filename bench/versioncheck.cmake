# The version check downloading a large package from the pyftpdlib peer
# (window offscreen), against curl fetching the same file.
if(TARGET kvt_versionprogram AND TARGET kvt_peer_process)
  kvt_bench(bench_versioncheck ${CMAKE_CURRENT_LIST_DIR}/bench_versioncheck.cpp
            DEPS kvt_versionprogram kvt_peer_process)
  kvt_add_string_table(bench_versioncheck VERSION "${KVT_SUITE_LEVEL}")
endif()
# The short form: a 1 MiB package, one round, checked (ctest).
if(TARGET bench_versioncheck)
  add_test(NAME bench_versioncheck.short COMMAND bench_versioncheck)
  set_tests_properties(bench_versioncheck.short PROPERTIES
    ENVIRONMENT "KVT_BENCH_SHORT=1;QT_QPA_PLATFORM=offscreen" LABELS bench TIMEOUT 300)
endif()
