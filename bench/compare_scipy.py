#!/usr/bin/env python3
"""path_integral against the floor of five bare chains and against SciPy, side by side in one run.

Each figure is the median of the same number of runs (RUNS), each run the mean over a few calls:
Google Benchmark's repetitions for path_integral and the floor (BM_FiveChainFloor), timeit's
repeats for SciPy. SciPy's part: the not-a-knot CubicSpline of b over the index, its slopes at
the knots, then the running integral of a db/di over the index as the antiderivative of the
not-a-knot spline of the integrand, evaluated at the knots. All run on the same clockwise
ellipse (area 25 pi).

    /usr/bin/python3 bench/compare_scipy.py build/bench/stirling_bench

Needs Debian's python3-scipy.
"""
import json
import statistics
import subprocess
import sys
import timeit

import numpy as np
from scipy.interpolate import CubicSpline

SIZES = [10**4, 10**6, 10**7]
RUNS = 5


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
    runs = timeit.repeat(lambda: scipy_path_integral(i, a, b), number=number, repeat=RUNS)
    return statistics.median(runs) / number / n * 1e9


def ours_ns_per_point(bench):
    sizes = "|".join(str(n) for n in SIZES)
    out = subprocess.run(
        [bench, f"--benchmark_filter=^BM_(PathIntegral|FiveChainFloor)/({sizes})$",
         "--benchmark_format=json", f"--benchmark_repetitions={RUNS}",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    ns = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("aggregate_name") != "median":
            continue
        name, n = run["run_name"].split("/")
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run["time_unit"]]
        ns[name, int(n)] = run["real_time"] * scale / int(n)
    return ns


def main():
    ours = ours_ns_per_point(sys.argv[1] if len(sys.argv) > 1 else "build/bench/stirling_bench")
    print(f"ns a point, median of {RUNS} runs each")
    print(f"{'N':>9} {'path_integral':>14} {'floor':>7} {'ours/floor':>11} {'SciPy':>8} "
          f"{'SciPy/ours':>11}")
    for n in SIZES:
        path, floor = ours["BM_PathIntegral", n], ours["BM_FiveChainFloor", n]
        theirs = scipy_ns_per_point(n)
        print(f"{n:>9} {path:>14.1f} {floor:>7.1f} {path / floor:>11.2f} {theirs:>8.1f} "
              f"{theirs / path:>11.1f}")


if __name__ == "__main__":
    main()
