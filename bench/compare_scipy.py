#!/usr/bin/env python3
"""path_integral against the running sum's chain and against SciPy, side by side in one run.

For each stored width, path_integral (BM_PathIntegral, BM_PathIntegral64) against the chain of
its own running sum alone (BM_RunningSumChain, BM_RunningSumChain64: the sum written as the
formula reads, one step after the other), and SciPy on arrays of that width. Each figure is the median of the
same number of runs (RUNS), each run the mean over a few calls: Google Benchmark's repetitions,
interleaved, for path_integral and the chain, timeit's repeats for SciPy. SciPy's part: the
not-a-knot CubicSpline of b over the index, its slopes at the knots, then the running integral of a db/di over the index as the antiderivative of the
not-a-knot spline of the integrand, evaluated at the knots. All run on the same clockwise
ellipse (area 25 pi).

Then the Python module on the same ellipse, float32 and float64 arrays, against SciPy on the
same arrays, each figure the median of RUNS timeit repeats, the module's call included.

    /usr/bin/python3 bench/compare_scipy.py build/bench/stirling_bench build/python

Needs Debian's python3-scipy; the second part needs the module (built when pybind11 is there).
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


def ns_per_point(n, call):
    number = max(1, 200_000 // n)
    runs = timeit.repeat(call, number=number, repeat=RUNS)
    return statistics.median(runs) / number / n * 1e9


def scipy_ns_per_point(n, dtype=np.float32):
    a, b = (x.astype(dtype) for x in cycle(n))
    i = np.arange(n, dtype=np.float64)
    w = scipy_path_integral(i, a, b)
    assert abs(w[-1] - 25 * np.pi) < 1e-2, w[-1]
    return ns_per_point(n, lambda: scipy_path_integral(i, a, b))


def module_table(folder):
    """stirling.path_integral from Python on float32 and float64 arrays against SciPy on the
    same arrays; SciPy computes in float64 either way."""
    sys.path.insert(0, folder)
    try:
        import stirling
    except ImportError:
        print(f"\nThe Python module is not built in {folder}: its side of the table is skipped")
        return
    print(f"\nThe Python module, ns a point, median of {RUNS} runs each")
    print(f"{'N':>9} {'float32':>8} {'float64':>8} {'SciPy':>8} {'SciPy/float32':>14} "
          f"{'SciPy/float64':>14}")
    for n in SIZES:
        a64, b64 = (x.astype(np.float64) for x in cycle(n))
        a32, b32 = a64.astype(np.float32), b64.astype(np.float32)
        ours32 = ns_per_point(n, lambda: stirling.path_integral(a32, b32, dtype=np.float32))
        ours64 = ns_per_point(n, lambda: stirling.path_integral(a64, b64))
        theirs = scipy_ns_per_point(n, np.float64)
        print(f"{n:>9} {ours32:>8.1f} {ours64:>8.1f} {theirs:>8.1f} {theirs / ours32:>14.1f} "
              f"{theirs / ours64:>14.1f}")


def ours_ns_per_point(bench):
    sizes = "|".join(str(n) for n in SIZES)
    out = subprocess.run(
        [bench, f"--benchmark_filter=^BM_(PathIntegral|RunningSumChain)(64)?/({sizes})$",
         "--benchmark_format=json", f"--benchmark_repetitions={RUNS}",
         # The repetitions of the four run in a shuffled order, so that a burst of load on a
         # shared machine falls on all of them alike.
         "--benchmark_enable_random_interleaving=true",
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
    print(f"{'width':>5} {'N':>9} {'path_integral':>14} {'chain':>7} {'ours/chain':>11} "
          f"{'SciPy':>8} {'SciPy/ours':>11}")
    for width, suffix, dtype in [(32, "", np.float32), (64, "64", np.float64)]:
        for n in SIZES:
            path = ours["BM_PathIntegral" + suffix, n]
            chain = ours["BM_RunningSumChain" + suffix, n]
            theirs = scipy_ns_per_point(n, dtype)
            print(f"{width:>5} {n:>9} {path:>14.1f} {chain:>7.1f} {path / chain:>11.2f} "
                  f"{theirs:>8.1f} {theirs / path:>11.1f}")
    if len(sys.argv) > 2:
        module_table(sys.argv[2])


if __name__ == "__main__":
    main()
