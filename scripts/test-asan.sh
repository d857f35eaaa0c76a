#!/usr/bin/env bash
# Builds into build-asan with AddressSanitizer and UBSan and runs a selection of
# the tests there: the code that parses and writes files and databases
# (settings, grid layouts, workbooks, encryption, backups). The whole suite would
# take several times as long as the normal run. A finding ends the test process
# with an error, so the test fails. Leak checking is off: Qt, fontconfig and the
# offscreen platform keep allocations until exit that it would report.
# -O1 keeps the build quick and the reports readable.
set -euo pipefail
cd "$(dirname "$0")/.."
SANITIZED_TESTS=(tst_inihelper tst_sheetwriter tst_encrypthelper tst_dbhelper
                 tst_dbtransaction tst_backuphelper)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
      -DTABIRO_SANITIZE=ON
cmake --build build-asan --parallel "$(nproc)" --target tabiro-mkdb "${SANITIZED_TESTS[@]}"
cd build-asan
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pattern="^($(IFS='|'; echo "${SANITIZED_TESTS[*]}"))\$"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -R "$pattern"
