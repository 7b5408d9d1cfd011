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


@pytest.fixture(scope="module")
def gdp_infl_tbill(macro):
    """Annualised real GDP growth, inflation and the T-bill rate (202 x 3)."""
    return macro_data.gdp_infl_tbill(macro)


@pytest.fixture(scope="module")
def gdp_cons_infl_tbill(macro):
    """Annualised growth of real GDP and consumption, inflation and the T-bill rate (202 x 4)."""
    return macro_data.gdp_cons_infl_tbill(macro)
