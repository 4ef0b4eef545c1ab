# The version check downloading a large package from the pyftpdlib peer
# (window offscreen), against curl fetching the same file.
if(TARGET kvt_versionprogram AND TARGET kvt_peer_process)
  kvt_bench(bench_versioncheck ${CMAKE_CURRENT_LIST_DIR}/bench_versioncheck.cpp
            DEPS kvt_versionprogram kvt_peer_process)
  kvt_add_string_table(bench_versioncheck VERSION "${KVT_SUITE_LEVEL}")
endif()
