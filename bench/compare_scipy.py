#!/usr/bin/env python3
"""path_integral side by side with SciPy doing the same running path integral, in one run.

SciPy's part: the not-a-knot CubicSpline of b over the index, its slopes at the knots, then the
running integral of a db/di over the index as the antiderivative of the not-a-knot spline of
the integrand, evaluated at the knots. Both run on the same clockwise ellipse (area 25 pi).

    /usr/bin/python3 bench/compare_scipy.py build/bench/stirling_bench

Needs Debian's python3-scipy.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
from scipy.interpolate import CubicSpline

SIZES = [10**k for k in range(2, 7)]


def cycle(n):
    theta = 2 * np.pi * np.arange(n) / (n - 1)
    a = (150 - 50 * np.sin(theta)).astype(np.float32)
    b = (1.5 + 0.5 * np.cos(theta)).astype(np.float32)
    return a, b


def scipy_path_integral(i, a, b):
    dbdi = CubicSpline(i, b, bc_type="not-a-knot")(i, 1)
    g = a * dbdi
    return CubicSpline(i, g, bc_type="not-a-knot").antiderivative()(i)


def scipy_ns_per_point(n):
    a, b = cycle(n)
    i = np.arange(n, dtype=np.float64)
    w = scipy_path_integral(i, a, b)
    assert abs(w[-1] - 25 * np.pi) < 1e-2, w[-1]
    number = max(1, 200_000 // n)
    best = min(timeit.repeat(lambda: scipy_path_integral(i, a, b), number=number, repeat=7))
    return best / number / n * 1e9


def ours_ns_per_point(bench):
    out = subprocess.run(
        [bench, "--benchmark_filter=BM_PathIntegral/", "--benchmark_format=json",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    ns = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        n = int(run["run_name"].split("/")[1])
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        ns[n] = run["real_time"] * scale / n
    return ns


def main():
    ours = ours_ns_per_point(sys.argv[1] if len(sys.argv) > 1 else "build/bench/stirling_bench")
    print(f"{'N':>9} {'path_integral ns/point':>23} {'SciPy ns/point':>15} {'SciPy/ours':>11}")
    for n in SIZES:
        theirs = scipy_ns_per_point(n)
        print(f"{n:>9} {ours[n]:>23.1f} {theirs:>15.1f} {theirs / ours[n]:>11.1f}")
    print(f"cost per point at 1e6 / at 1e4: {ours[10**6] / ours[10**4]:.2f}")


if __name__ == "__main__":
    main()
