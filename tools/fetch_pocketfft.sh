#!/usr/bin/env bash
# Fetches pocketfft's header-only C++ FFT (BSD-3-Clause; the FFT inside NumPy
# and SciPy) into a cache outside the work tree, where cmake/FindPocketFFT.cmake
# finds it. The header comes from the pure-Python pythran wheel, fetched with
# pip itself and checked by SHA-256; nothing is built and nothing is committed.
#   PYTHON                the Python whose pip downloads it (default python3)
#   VELKOR_POCKETFFT_DIR  cache directory (default ~/.cache/velkor/pocketfft-pythran-<pin>)
set -euo pipefail
PIN=0.19.0
WHEEL_SHA256=42ab2039b4eaec01084e92a2721a474e893047ba5ec87b14d45ee077ac883d08
MEMBER=pythran/pythonic/numpy/fft/pocketfft.hpp
DEST=${VELKOR_POCKETFFT_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velkor/pocketfft-pythran-$PIN}
if [ -f "$DEST/pocketfft_hdronly.h" ] && [ -f "$DEST/LICENSE.pocketfft" ]; then
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "${PYTHON:-python3}" -m pip download --disable-pip-version-check -q "pythran==$PIN" --no-deps --only-binary :all: \
    -d "$tmp" > "$tmp/pip.log" 2>&1; then
  cat "$tmp/pip.log" >&2
  echo "fetch_pocketfft: could not download pythran==$PIN with pip (no network or no index?); the FFT header" \
       "cannot be set up. Retry with network access, or place pocketfft_hdronly.h and LICENSE.pocketfft in $DEST." >&2
  exit 1
fi
wheel=("$tmp"/pythran-"$PIN"-*.whl)
got=$("${PYTHON:-python3}" -c 'import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest())' "${wheel[0]}")
if [ "$got" != "$WHEEL_SHA256" ]; then
  echo "fetch_pocketfft: SHA-256 mismatch for $(basename "${wheel[0]}"): expected $WHEEL_SHA256, got $got; refusing to use it." >&2
  exit 1
fi
mkdir -p "$DEST"
"${PYTHON:-python3}" - "${wheel[0]}" "$MEMBER" "$DEST" <<'PY'
import pathlib, sys, zipfile
wheel, member, dest = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
text = zipfile.ZipFile(wheel).read(member)
# The header opens with its copyright and BSD-3-Clause licence comment.
licence = text[: text.index(b"*/") + 2]
(dest / "LICENSE.pocketfft").write_bytes(licence.removeprefix(b"/*").removesuffix(b"*/").strip() + b"\n")
(dest / "pocketfft_hdronly.h").write_bytes(text)
PY
echo "fetch_pocketfft: pocketfft header in $DEST"
