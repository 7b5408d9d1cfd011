#!/usr/bin/env bash
# The whole test suite on a fresh machine: installs what it needs (the Python
# test requirements into the virtual environment .venv, see tools/venv.sh),
# builds with that environment's Python, runs the C++ unit tests (CTest) and
# the Python tests (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_system.sh
source tools/venv.sh
"$VENV_PY" -m pip install -q --disable-pip-version-check -r requirements-test.txt
B=build/test
bash tools/devbuild.sh "$B"
(cd "$B" && ctest --output-on-failure -j "$(nproc)")
# Reference libraries call BLAS on small problems; one BLAS thread keeps them
# fast and predictable next to the build and the fuzzing children.
OPENBLAS_NUM_THREADS=1 PYTHONPATH="$PWD/$B/py" "$VENV_PY" -m pytest -q -p no:cacheprovider tests "$@"
