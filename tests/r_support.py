"""Reference fits in R through Rscript. A test that needs R skips, naming the
Debian packages that enable it, where R or the package is missing."""
import functools
import shutil
import subprocess

import pytest

# R package -> the Debian package that installs it.
DEBIAN = {"glmnet": "r-cran-glmnet", "mFilter": "r-cran-mfilter", "plm": "r-cran-plm", "quantreg": "r-cran-quantreg"}


@functools.cache
def have(package):
    if shutil.which("Rscript") is None:
        return False
    return subprocess.run(["Rscript", "-e", f"library({package})"], capture_output=True).returncode == 0


def requires(package):
    """Skip mark for a test that runs the R package `package`."""
    return pytest.mark.skipif(not have(package), reason=f"R package {package} is not installed; "
                              f"apt-get install r-base-core {DEBIAN[package]} enables this test")


def rscript(*args, input=None, timeout=300):
    """stdout of `Rscript *args`; a failing script fails the test with R's own message."""
    out = subprocess.run(["Rscript", *args], input=input, capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        pytest.fail(f"Rscript exited with {out.returncode}:\n{out.stderr}")
    return out.stdout
