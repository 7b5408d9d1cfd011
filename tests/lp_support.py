"""Inputs and error texts shared by the local-projection tests (test_lp*.py, test_smooth_lp.py)."""
import numpy as np


def _walk(n, seed=0):
    return np.cumsum(np.random.default_rng(seed).standard_normal(n))


CUM_TYPE = 'cumulative must be a bool or one of "none", "outcome", "both"'
NONFINITE = ("{}: contains a non-finite value ({}) at index {}; local projections do not skip missing values "
             "silently \u2014 drop or impute NaN/inf observations before estimating")
LENGTH = ("{}: expected {} observations but got {}; the outcome, impulse, instrument, and state inputs must be "
          "index-aligned and equal length")
TOO_FEW = ("horizon h = {}: only {} usable observations remain after building lag controls and shifting the "
           "outcome forward, but the design has {} regressors; shorten the maximum horizon, reduce "
           "n_lag_controls, or supply a longer series")
SHORT = ("a series of length {} with {} lagged-y controls leaves no usable local-projection sample; supply more "
         "data or reduce n_lag_controls")
