# Sourced by the scripts in tools/: creates (or reuses) the project's virtual
# environment .venv with $PYTHON (default python3), puts its bin first on PATH
# (so python3, pip, cmake and ninja are the environment's) and sets VENV_PY.
# Works on a system Python that refuses pip installs (externally managed).
# Remove .venv to start over, e.g. with another $PYTHON.
VENV_DIR="$PWD/.venv"
if ! "$VENV_DIR/bin/python3" -c "import pip" > /dev/null 2>&1; then
  echo "creating the virtual environment .venv with ${PYTHON:-python3}"
  "${PYTHON:-python3}" -m venv --clear "$VENV_DIR"
fi
export VIRTUAL_ENV="$VENV_DIR"
export PATH="$VENV_DIR/bin:$PATH"
hash -r
VENV_PY="$VENV_DIR/bin/python3"
