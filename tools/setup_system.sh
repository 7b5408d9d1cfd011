#!/usr/bin/env bash
# Installs the system libraries the build needs (Debian): Eigen 3.4 and GoogleTest,
# then fetches the pocketfft header (tools/fetch_pocketfft.sh).
set -euo pipefail
need=()
[ -f /usr/include/eigen3/Eigen/Dense ] || need+=(libeigen3-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# pocketfft's header (the FFT of the spectral estimates), into a user cache.
bash "$(dirname "$0")/fetch_pocketfft.sh"
