"""sup_f_test against a NumPy refit loop; bai_perron against a vectorised NumPy
implementation of the same method (segment table from cumulative
cross-products solved in batches, dynamic programme with NumPy minima).

Run: python benchmarks/bench_breaks.py (with velkor importable).
Peak memory of bai_perron at T = 5000 is measured in a fresh child process.
"""
import platform
import subprocess
import sys
import textwrap

import numpy as np

import velkor._core as core
import timing

CRIT_015_Q2 = [11.47, 12.95, 14.03, 14.85, 15.29]  # Bai and Perron (2003), 5 %, trim 0.15, q = 2


def best(fn, number, repeat=3):
    return timing.best(fn, number, repeat)


def data(t, seed=0):
    rng = np.random.default_rng(seed)
    x = np.column_stack([np.ones(t), rng.standard_normal(t)])
    regime = np.searchsorted([t // 4, t // 2, 3 * t // 4], np.arange(t), side="right")
    beta = np.array([[0.0, 1.0], [1.0, 1.0], [1.0, -0.5], [-0.5, 0.5]])[regime]
    return (x * beta).sum(axis=1) + rng.standard_normal(t), x


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, speed-up {peer / ours:.1f}x")


def supf_numpy(y, x, trim):
    """strucchange's Fstats way: refit both sub-samples at every candidate date."""
    t, q = x.shape
    h = int(np.ceil(trim * t))

    def ssr(a, b):
        beta = np.linalg.lstsq(x[a:b], y[a:b], rcond=None)[0]
        return np.sum((y[a:b] - x[a:b] @ beta) ** 2)

    full = ssr(0, t)
    f = [(full - (u := ssr(0, d + 1) + ssr(d + 1, t))) * (t - 2 * q) / u for d in range(h - 1, t - h)]
    return np.array(f)


def bai_perron_numpy(y, x, max_breaks, trim):
    t, q = x.shape
    h = int(np.ceil(trim * t))
    outer = x[:, :, None] * x[:, None, :]
    cxx = np.concatenate([np.zeros((1, q, q)), np.cumsum(outer, axis=0)])
    cxy = np.concatenate([np.zeros((1, q)), np.cumsum(x * y[:, None], axis=0)])
    cyy = np.concatenate([[0.0], np.cumsum(y * y)])
    rows = []  # rows[a][b - a - h + 1] = SSR(a, b)
    for a in range(t - h + 1):
        s = cxx[a + h:] - cxx[a]
        g = cxy[a + h:] - cxy[a]
        b = np.linalg.solve(s, g[:, :, None])[:, :, 0]
        rows.append(np.maximum(cyy[a + h:] - cyy[a] - np.einsum("ij,ij->i", b, g), 0.0))

    def seg(a, b):
        return rows[a][b + 1 - a - h]

    cost = np.full((max_breaks + 1, t), np.inf)
    arg = np.full((max_breaks + 1, t), -1)
    cost[0, h - 1:] = rows[0]
    for m in range(1, max_breaks + 1):
        for p in range(h * m - 1, t - h):
            e0 = max(p + h, h * (m + 1) - 1)
            v = cost[m - 1, p] + rows[p + 1][e0 - p - 1 - h + 1:]
            better = v < cost[m, e0:]
            cost[m, e0:][better] = v[better]
            arg[m, e0:][better] = p
    dates_by_m = []
    for m in range(1, max_breaks + 1):
        e, dates = t - 1, []
        for j in range(m, 0, -1):
            e = arg[j, e]
            dates.append(int(e))
        dates_by_m.append(dates[::-1])

    seq = []
    for l in range(max_breaks):
        stat = 0.0
        ends = (dates_by_m[l - 1] if l else []) + [t - 1]
        a = 0
        for b in ends:
            if b - a + 1 >= 2 * h:
                split = min(seg(a, j) + seg(j + 1, b) for j in range(a + h - 1, b - h + 1))
                stat = max(stat, (seg(a, b) - split) * (b - a + 1 - 2 * q) / split)
            a = b + 1
        seq.append(stat)
    n = next((l for l in range(max_breaks) if not CRIT_015_Q2[l] < seq[l]), max_breaks)
    dates = dates_by_m[n - 1] if n else []
    starts = [0] + [d + 1 for d in dates]
    params = [np.linalg.lstsq(x[a:b + 1], y[a:b + 1], rcond=None)[0] for a, b in zip(starts, dates + [t - 1])]
    return cost[:, t - 1], dates_by_m, n, params


PEAK_SCRIPT = textwrap.dedent("""
    import sys
    import numpy as np
    sys.path.insert(0, {here!r})
    import velkor._core as core
    from bench_breaks import data
    y, x = data({t})
    def hwm():  # peak resident set of this process in kB (reset by exec, unlike ru_maxrss)
        with open("/proc/self/status") as f:
            return next(int(ln.split()[1]) for ln in f if ln.startswith("VmHWM:"))
    before = hwm()
    core.bai_perron(y, x, max_breaks=5, trim=0.15)
    print(before, hwm())
""")


def peak_memory_mb(t):
    """Peak resident growth (MB) of one bai_perron call, in a fresh interpreter."""
    here = str(__import__("pathlib").Path(__file__).resolve().parent)
    out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT.format(here=here, t=t)],
                         capture_output=True, text=True, check=True).stdout.split()
    before, after = (int(v) for v in out)
    return (after - before) / 1024, after / 1024


def main():
    print(f"machine: {platform.machine()} {platform.processor()} python {platform.python_version()} "
          f"numpy {np.__version__}")

    y, x = data(500)
    ours = core.sup_f_test(y, x)
    np.testing.assert_allclose(ours["f_path"], supf_numpy(y, x, 0.15), rtol=1e-8)
    report("sup_f_test T=500 q=2", best(lambda: core.sup_f_test(y, x), 200),
           best(lambda: supf_numpy(y, x, 0.15), 1), "NumPy lstsq loop")

    for t, number in ((500, 10), (5000, 1)):
        y, x = data(t)
        ours = core.bai_perron(y, x, max_breaks=5, trim=0.15)
        ssr_path, by_m, n, params = bai_perron_numpy(y, x, 5, 0.15)
        assert ours["break_dates_by_m"] == by_m and ours["n_breaks"] == n
        np.testing.assert_allclose(ours["ssr_path"], ssr_path, rtol=1e-8)
        np.testing.assert_allclose(np.array(ours["params"]), np.array(params), rtol=1e-8)
        report(f"bai_perron T={t} q=2 M=5 trim=0.15 (n_breaks {n})",
               best(lambda: core.bai_perron(y, x, max_breaks=5, trim=0.15), number),
               best(lambda: bai_perron_numpy(y, x, 5, 0.15), 1, repeat=1 if t > 1000 else 3), "vectorised NumPy")

    grown, peak = peak_memory_mb(5000)
    print(f"bai_perron T=5000 peak memory: +{grown:.1f} MB over the loaded interpreter ({peak:.1f} MB resident)")
    assert grown < 200


if __name__ == "__main__":
    main()
