orvane_add_test(MainWindowFlowTest LABEL gui SOURCES tst_mainwindowflow.cpp LIBS orvane_ui
                ENV ORVANE_CREDENTIAL_SERVICE=orvane-test-mainwindowflow)
