#!/usr/bin/env python3
"""SciPy doing what path_integral does, for a side-by-side measurement: the not-a-knot
CubicSpline of b over the index, its slopes at the knots, then the running integral of
a db/di over the index as the antiderivative of the not-a-knot spline of the integrand.

Prints one line per N: N and the best time per point in ns. Needs Debian's python3-scipy.
"""
import sys
import timeit

import numpy as np
from scipy.interpolate import CubicSpline


def cycle(n):
    theta = 2 * np.pi * np.arange(n) / (n - 1)
    a = (150 - 50 * np.sin(theta)).astype(np.float32)
    b = (1.5 + 0.5 * np.cos(theta)).astype(np.float32)
    return a, b


def path_integral(i, a, b):
    dbdi = CubicSpline(i, b, bc_type="not-a-knot")(i, 1)
    g = a * dbdi
    return CubicSpline(i, g, bc_type="not-a-knot").antiderivative()(i)


def main():
    sizes = [int(s) for s in sys.argv[1:]] or [10**k for k in range(2, 7)]
    for n in sizes:
        a, b = cycle(n)
        i = np.arange(n, dtype=np.float64)
        w = path_integral(i, a, b)
        assert abs(w[-1] - 25 * np.pi) < 1e-2, w[-1]
        number = max(1, 200_000 // n)
        best = min(timeit.repeat(lambda: path_integral(i, a, b), number=number, repeat=7))
        print(n, best / number / n * 1e9)


if __name__ == "__main__":
    main()
