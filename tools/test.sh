#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what it needs, builds,
# runs the C++ unit tests (CTest) and the Python tests (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_system.sh
python3 -m pip install -q --disable-pip-version-check -r requirements-test.txt
B=build/test
bash tools/devbuild.sh "$B"
(cd "$B" && ctest --output-on-failure -j "$(nproc)")
# Reference libraries call BLAS on small problems; one BLAS thread keeps them
# fast and predictable next to the build and the fuzzing children.
OPENBLAS_NUM_THREADS=1 PYTHONPATH="$PWD/$B/py" python3 -m pytest -q -p no:cacheprovider tests "$@"
