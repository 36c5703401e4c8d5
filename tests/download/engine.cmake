# Engine tests: the task model and small helpers as unit tests, the engine's
# internal rules (planning, splitting, completion checks) without a network,
# and whole downloads against the loopback server in two executables so they
# run side by side.
set(_engine_tests
  "DownloadTaskTest|unit|tst_downloadtask.cpp|60"
  "SpeedMeterTest|unit|tst_speedmeter.cpp|60"
  "DownloadEngineLogicTest|unit|tst_downloadengine_logic.cpp|60"
  "DownloadEngineTest|net|tst_downloadengine.cpp|240"
  "DownloadEngineResumeTest|net|tst_downloadengine_resume.cpp|240")
foreach(_entry IN LISTS _engine_tests)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _label)
  list(GET _parts 2 _source)
  list(GET _parts 3 _timeout)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_source})
    orvane_add_test(${_name} LABEL ${_label}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_source}
      TIMEOUT ${_timeout})
  endif()
endforeach()
orvane_add_test(DownloadEnginePerfTest LABEL net SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadengine_perf.cpp TIMEOUT 120)
