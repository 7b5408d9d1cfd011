"""velkor: time-series and macro-econometric methods in native code."""
from velkor._core import *  # noqa: F401,F403
from velkor._core import __all__, __version__  # noqa: F401
