#!/usr/bin/env bash
# Builds the extension with AddressSanitizer and UndefinedBehaviorSanitizer
# (Eigen assertions throwing) into build/asan and runs the C++ tests, the frame
# tests and the fuzz test under them. VELKOR_FUZZ_EXAMPLES sets the calls per
# function (default 200).
set -euo pipefail
cd "$(dirname "$0")/.."
B=build/asan
# -O1 with line tables: ASan's recommended level, and about half the compile
# time of -O2 -g, which dominates this stage on a small machine.
VELKOR_BUILD_TYPE=RelWithDebInfo bash tools/devbuild.sh "$B" -DVELKOR_SANITIZE=address,undefined -DVELKOR_CHECKED=ON -DVELKOR_NATIVE=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
(cd "$B" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$(nproc)")
export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export VELKOR_FUZZ_EXAMPLES=${VELKOR_FUZZ_EXAMPLES:-200}
PYTHONPATH="$PWD/$B/py" python3 -m pytest -q -p no:cacheprovider tests/test_frame.py tests/test_robustness.py "$@"
