#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (offscreen), then the file
# and database tests again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The folders must stay in layers before anything is built on them.
python3 scripts/include-graph
bash scripts/build.sh
# The server cases (tst_pgstorage) run against a throwaway PostgreSQL cluster,
# removed again when the tests end.
bash scripts/pg-cluster run -- \
    bash -c 'cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900'
# About eight minutes more on two cores (build-asan at -O1, six tests).
bash scripts/test-asan.sh
