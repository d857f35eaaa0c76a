#!/usr/bin/env bash
# Configures and builds Tabiro into build/ (program folder: build/tabiro and build/Data).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
