# Test servers, the headless downloader and the engine at size.
orvane_add_test(SupportSelfTest LABEL net SOURCES tst_supportselftest.cpp TIMEOUT 120)
orvane_add_test(OrvaneGetTest LABEL net SOURCES tst_orvaneget.cpp orvanegetrunner.h TIMEOUT 180)
add_dependencies(OrvaneGetTest orvane-get)
orvane_add_test(NginxDownloadTest LABEL e2e SOURCES tst_nginxdownload.cpp TIMEOUT 240)
orvane_add_test(CrashResumeTest LABEL e2e SOURCES tst_crashresume.cpp orvanegetrunner.h TIMEOUT 420)
add_dependencies(CrashResumeTest orvane-get)
