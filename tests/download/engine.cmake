# Engine tests: the task model and small helpers as unit tests, the engine's
# internal rules (planning, splitting, completion checks) without a network,
# and whole downloads against the loopback server in two executables so they
# run side by side.
orvane_add_test(DownloadTaskTest LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadtask.cpp
  TIMEOUT 60)
orvane_add_test(SpeedMeterTest LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_speedmeter.cpp
  TIMEOUT 60)
orvane_add_test(DownloadEngineLogicTest LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadengine_logic.cpp
  TIMEOUT 60)
orvane_add_test(DownloadEngineTest LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadengine.cpp
  TIMEOUT 240)
orvane_add_test(DownloadEngineResumeTest LABEL net
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadengine_resume.cpp
  TIMEOUT 240)
