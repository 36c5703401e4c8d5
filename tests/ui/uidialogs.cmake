orvane_add_test(DownloadPageTest LABEL gui SOURCES tst_downloadpage.cpp LIBS orvane_ui)
orvane_add_test(AddDownloadDialogTest LABEL gui SOURCES tst_adddownloaddialog.cpp LIBS orvane_ui)
orvane_add_test(InstallPathDialogTest LABEL gui SOURCES tst_installpathdialog.cpp LIBS orvane_ui)
# The dialog reads and writes the proxy password; a keyring entry of its own
# keeps parallel runs from seeing each other's value.
orvane_add_test(SettingsDialogTest LABEL gui SOURCES tst_settingsdialog.cpp LIBS orvane_ui
                ENV ORVANE_CREDENTIAL_SERVICE=orvane-test-settingsdialog)
