#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what it needs (the Python
# test requirements into the virtual environment .venv, see tools/venv.sh),
# builds with that environment's Python, runs the C++ unit tests (CTest) and
# the Python tests (pytest). Extra arguments go to pytest.
#   VELKOR_NATIVE=OFF     the portable x86-64 build (build/test-portable)
#                         instead of the host-ISA one (build/test)
#   VELKOR_CPP_TESTS=OFF  build without the C++ tests and skip CTest
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_system.sh
source tools/venv.sh
"$VENV_PY" -m pip install -q --disable-pip-version-check -r requirements-test.txt
NATIVE=${VELKOR_NATIVE:-ON}
CPP_TESTS=${VELKOR_CPP_TESTS:-ON}
case "$NATIVE" in ON) B=build/test ;; OFF) B=build/test-portable ;; *) echo "VELKOR_NATIVE must be ON or OFF" >&2; exit 2 ;; esac
case "$CPP_TESTS" in ON|OFF) ;; *) echo "VELKOR_CPP_TESTS must be ON or OFF" >&2; exit 2 ;; esac
bash tools/devbuild.sh "$B" -DVELKOR_NATIVE="$NATIVE" -DVELKOR_BUILD_TESTS="$CPP_TESTS"
if [ "$CPP_TESTS" = ON ]; then
  (cd "$B" && ctest --output-on-failure -j "$(nproc)")
fi
# Reference libraries call BLAS on small problems; one BLAS thread keeps them
# fast and predictable next to the build and the fuzzing children.
OPENBLAS_NUM_THREADS=1 PYTHONPATH="$PWD/$B/py" "$VENV_PY" -m pytest -q -p no:cacheprovider tests "$@"
