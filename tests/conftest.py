import pathlib

import numpy as np
import pytest

DATA = pathlib.Path(__file__).parent / "data"


@pytest.fixture(scope="session")
def core():
    import velkor._core as core

    return core


@pytest.fixture(scope="session")
def macro():
    """US quarterly macro data 1959Q1-2009Q3: column name -> float64 array (203 rows)."""
    lines = [ln for ln in (DATA / "us_macro_quarterly.csv").read_text().splitlines() if not ln.startswith("#")]
    names = [s.strip('"') for s in lines[0].split(",")]
    values = np.array([[float(v) for v in ln.split(",")] for ln in lines[1:]])
    return {name: np.ascontiguousarray(values[:, i]) for i, name in enumerate(names)}
