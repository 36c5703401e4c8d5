# The queue against real engines and the loopback server: scheduling and the
# per-task operations in one executable, restore/restart/catalogue refresh in
# the other, so the two run side by side under ctest -j.
orvane_add_test(DownloadQueueTest LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadqueue.cpp
  TIMEOUT 120)
orvane_add_test(DownloadQueueRestoreTest LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadqueue_restore.cpp
  TIMEOUT 120)
