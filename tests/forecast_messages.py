"""Error texts shared by the forecast-evaluation tests (test_forecast*.py)."""


def _non_finite(what, value, index):
    return (f"{what}: input contains a non-finite value ({value}) at index {index}; forecast evaluation does not skip "
            "missing values silently \u2014 that would change the evaluation sample behind your back \u2014 drop or "
            "impute NaN/inf observations first")


def _short(what, n, needed):
    return (f"{what}: series has {n} observations but needs at least {needed}; supply more data or reduce the "
            "seasonal period / horizon")


def _mismatch(what, left, right):
    return (f"{what}: paired series must be index-aligned and equally long, got lengths {left} and {right}; check "
            "that the forecast covers exactly the evaluation window")
