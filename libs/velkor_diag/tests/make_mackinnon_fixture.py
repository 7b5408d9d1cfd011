"""Write mackinnon_values.txt, the reference values read by mackinnon_test.cpp.

Unit-root and cointegration surfaces (MacKinnon 1994 p-values, MacKinnon 2010
critical values) come from statsmodels.tsa.adfvalues; the Z-alpha surfaces
from arch.unitroot (dist_type="adf-z"), the independent implementations of the
same published tables. The grids cover each surface's cut-offs exactly, both
polynomial branches and the clipped tails. nobs = 0 in the file stands for the
asymptotic values (nobs=inf in the reference functions); the cointegration and
Z-alpha surfaces have no such rule, so they are written for nobs >= 1 only.

Run from this directory:  python make_mackinnon_fixture.py
Generated with statsmodels 0.15.0, arch 8.0.0, scipy 1.17.1, numpy 2.4.6.
"""
import numpy as np
from arch.unitroot.critical_values import dickey_fuller as arch_df
from arch.unitroot.unitroot import mackinnoncrit as arch_crit
from arch.unitroot.unitroot import mackinnonp as arch_p
from statsmodels.tsa import adfvalues

CASES = ["n", "c", "ct"]
NOBS = [0, 1, 2, 3, 7, 10, 25, 50, 99, 100, 250, 1000, 123456]


def grid(lo, hi, step, extra):
    pts = list(np.arange(lo, hi + step / 2, step)) + list(extra)
    return sorted({float(x) for x in pts})


def fmt(*vals):
    return " ".join(repr(float(v)) for v in vals)


def main():
    lines = []
    for t, reg in enumerate(CASES):
        # Dickey-Fuller t, N = 1, and cointegration t, N = 2 ... 6.
        for n_vars in range(1, 7):
            cuts = [
                adfvalues._tau_stars[reg][n_vars - 1],
                adfvalues._tau_mins[reg][n_vars - 1],
                adfvalues._tau_maxs[reg][n_vars - 1],
            ]
            cuts = [c for c in cuts if np.isfinite(c)]
            extra = cuts + [np.nextafter(c, -np.inf) for c in cuts] + [np.nextafter(c, np.inf) for c in cuts]
            for tau in grid(-30.0, 6.0, 0.25, extra):
                p = adfvalues.mackinnonp(tau, regression=reg, N=n_vars)
                name = "p" if n_vars == 1 else "cp"
                lines.append(f"{name} {t} {n_vars} {fmt(tau, p)}")
        for nobs in NOBS:
            arg = np.inf if nobs == 0 else nobs
            lines.append(f"crit {t} 1 {nobs} {fmt(*adfvalues.mackinnoncrit(1, reg, arg))}")
            if reg != "n" and nobs != 0:
                for n_vars in range(2, 13):
                    cv = adfvalues.mackinnoncrit(n_vars, reg, arg)
                    lines.append(f"ccrit {t} {n_vars} {nobs} {fmt(*cv)}")
            if nobs != 0:
                cv = arch_crit(1, reg, nobs, dist_type="adf-z")
                lines.append(f"zcrit {t} 1 {nobs} {fmt(*cv)}")
        # Z-alpha: no cut-offs, a log-cubic below star and a cubic above it.
        star = arch_df.adf_z_star[reg]
        extra = [star, np.nextafter(star, -np.inf), np.nextafter(star, np.inf), -1e-3, 1e-3]
        for z in grid(-80.0, 8.0, 0.5, extra):
            lines.append(f"zp {t} 1 {fmt(z, arch_p(z, reg, 1, dist_type='adf-z'))}")
    with open("mackinnon_values.txt", "w") as fh:
        fh.write("# name ntrend n_vars x expected... (written by make_mackinnon_fixture.py)\n")
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
