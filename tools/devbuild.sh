#!/usr/bin/env bash
# Builds the libraries, the C++ tests and the extension into BUILD_DIR
# (default build/dev). The importable package lands in BUILD_DIR/py:
#   tools/devbuild.sh build/dev && PYTHONPATH=build/dev/py python -m pytest tests
# Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${1:-build/dev}
mkdir -p "$B"
shift || true
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=${VELKOR_BUILD_TYPE:-Release} -DVELKOR_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$(command -v python3)" "$@" > "$B.configure.log" 2>&1 || { cat "$B.configure.log"; exit 1; }
cmake --build "$B" -j "${VELKOR_JOBS:-$(nproc)}"
