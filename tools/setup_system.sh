#!/usr/bin/env bash
# Installs the system libraries the build needs (Debian): Eigen 3.4 and GoogleTest;
# for a Debian system Python ($PYTHON, default python3), the venv module, the
# headers of a source build and pip (python3-venv, python3-dev, python3-pip)
# when it lacks them. Then fetches the pocketfft header (tools/fetch_pocketfft.sh).
set -euo pipefail
need=()
[ -f /usr/include/eigen3/Eigen/Dense ] || need+=(libeigen3-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
PY=${PYTHON:-python3}
if [ "$("$PY" -c 'import sys; print(sys.base_prefix)')" = /usr ]; then
  "$PY" -c 'import ensurepip' > /dev/null 2>&1 || need+=(python3-venv)
  "$PY" -c 'import os, sysconfig, sys; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' \
    || need+=(python3-dev)
  "$PY" -m pip --version > /dev/null 2>&1 || need+=(python3-pip)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# pocketfft's header (the FFT of the spectral estimates), into a user cache.
PYTHON="$PY" bash "$(dirname "$0")/fetch_pocketfft.sh"
