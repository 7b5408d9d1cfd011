"""US quarterly macro data 1959Q1-2009Q3 (tests/data), for fixtures and module-level test tables."""
import pathlib

import numpy as np

PATH = pathlib.Path(__file__).parent / "data" / "us_macro_quarterly.csv"


def load():
    """Column name -> float64 array (203 rows)."""
    lines = [ln for ln in PATH.read_text().splitlines() if not ln.startswith("#")]
    names = [s.strip('"') for s in lines[0].split(",")]
    values = np.array([[float(v) for v in ln.split(",")] for ln in lines[1:]])
    return {name: np.ascontiguousarray(values[:, i]) for i, name in enumerate(names)}


def gdp_growth():
    """Annualised quarterly real GDP growth in percent, 400 * diff(log(realgdp)) (202 values)."""
    return 400 * np.diff(np.log(load()["realgdp"]))


def gdp_infl_tbill(macro):
    """Annualised real GDP growth (400 * diff(log)), inflation and the T-bill rate (202 x 3)."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    return np.column_stack([gdp, macro["infl"][1:], macro["tbilrate"][1:]])


def gdp_cons_infl_tbill(macro):
    """Annualised growth of real GDP and consumption, inflation and the T-bill rate (202 x 4)."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    cons = 400 * np.diff(np.log(macro["realcons"]))
    return np.column_stack([gdp, cons, macro["infl"][1:], macro["tbilrate"][1:]])
