# The appended catalogue, end to end: orvane-append-manifest writes a payload
# into copies of real executables, which must then load exactly that payload
# (the lister) or start as usual (orvane itself).
add_executable(orvane-manifest-lister ${CMAKE_CURRENT_LIST_DIR}/manifestlister.cpp)
target_link_libraries(orvane-manifest-lister PRIVATE orvane_core)

orvane_add_test(AppendManifestTest LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/appendmanifesttest.cpp
                TIMEOUT 120)
add_dependencies(AppendManifestTest orvane-manifest-lister orvane-append-manifest orvane)
target_compile_definitions(AppendManifestTest PRIVATE
  ORVANE_LISTER_PATH="$<TARGET_FILE:orvane-manifest-lister>"
  ORVANE_APPENDER_PATH="$<TARGET_FILE:orvane-append-manifest>"
  ORVANE_PROGRAM_PATH="$<TARGET_FILE:orvane>")
