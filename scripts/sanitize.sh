#!/usr/bin/env bash
# Builds Orvane and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs the whole suite there (or the ctest arguments given).
#   scripts/sanitize.sh                    every test
#   scripts/sanitize.sh -R DownloadQueue   any ctest arguments
# JOBS sets the build and test parallelism (default: every core).
# Any report fails the test that printed it. Leaks inside third-party
# libraries that Orvane cannot free are listed in scripts/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
scripts/deps.sh test
# GCC 12's vptr check crashes in its own instrumentation on code that moves
# objects between threads, so it stays off; every other check is on.
flags="-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec dbus-run-session -- scripts/with-services.sh ctest --test-dir build-asan --output-on-failure -j"$jobs" "$@"
