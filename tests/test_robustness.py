"""Bad input never crashes: every registered function is fuzzed in a child process.

The short profile runs in the test suite; VELKOR_FUZZ=long runs 10 000 calls
per function. A crash, an abort, a hang, a disallowed exception type or a
modified input fails the function's case, showing the failing call.
"""
import os
import pathlib
import subprocess
import sys

import pytest

import velkor._core as core

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = 10_000 if os.environ.get("VELKOR_FUZZ") == "long" else int(os.environ.get("VELKOR_FUZZ_EXAMPLES", "60"))


@pytest.mark.parametrize("name", core.__all__[1:])
def test_fuzz(name, tmp_path):
    log = tmp_path / "calls.log"
    env = dict(os.environ, VELKOR_NUM_THREADS=os.environ.get("VELKOR_NUM_THREADS", "2"))
    proc = subprocess.run(
        [sys.executable, "-m", "tests.fuzz.driver", name, str(EXAMPLES), str(log)],
        cwd=ROOT, env=env, capture_output=True, text=True, timeout=3600,
    )
    if proc.returncode != 0:
        last = log.read_text().splitlines()[-1:] if log.exists() else []
        kind = "crash or abort" if proc.returncode < 0 else ("hang" if "Timeout" in proc.stderr else "failure")
        pytest.fail(f"{name}: {kind} (exit {proc.returncode})\nlast call: {last}\n"
                    f"stdout:\n{proc.stdout[-3000:]}\nstderr:\n{proc.stderr[-3000:]}")
