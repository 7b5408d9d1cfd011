#!/usr/bin/env bash
# The quickstart on a fresh machine: installs what the build needs, then the
# package and what the example needs into the virtual environment .venv
# (tools/venv.sh; $PYTHON, default python3, creates it), and runs
# examples/quickstart.py, which writes quickstart_irf.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup_system.sh
source tools/venv.sh
"$VENV_PY" -m pip install -q --disable-pip-version-check . matplotlib pandas
"$VENV_PY" examples/quickstart.py
