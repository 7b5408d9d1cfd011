import pathlib

import pytest

import macro_data

DATA = pathlib.Path(__file__).parent / "data"


@pytest.fixture(scope="session")
def core():
    import velkor._core as core

    return core


@pytest.fixture(scope="session")
def macro():
    """US quarterly macro data 1959Q1-2009Q3: column name -> float64 array (203 rows)."""
    return macro_data.load()
