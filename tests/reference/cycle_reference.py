#!/usr/bin/env python3
"""An independent model of the program's arithmetic, written from the rounding rules alone:
Python floats are IEEE doubles, and f32() rounds a double to the nearest float as a store does.
It prints the bit patterns that the golden tests compare with, so a change in the order of an
operation or in where a value is rounded shows up as a different last bit.

    python3 cycle_reference.py            # golden values used by the tests
"""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def bits(x):
    return "0x%08X" % struct.unpack("I", struct.pack("f", x))[0]


def spline_derivative(x, f):
    n = len(x)
    w1, w2, w3, d = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
    cxb = 1 / (x[1] - x[0]); cxc = 1 / (x[2] - x[1])
    dfb = f[1] - f[0]; dfc = f[2] - f[1]
    w1[0] = cxb * cxb; w3[0] = -(cxc * cxc); w2[0] = w1[0] + w3[0]
    d[0] = f32(2 * (dfb * cxb * cxb * cxb - dfc * cxc * cxc * cxc))
    for k in range(1, n - 1):
        cxa = 1 / (x[k] - x[k - 1]); cxb = 1 / (x[k + 1] - x[k])
        dfa = f[k] - f[k - 1]; dfb = f[k + 1] - f[k]
        w1[k] = cxa; w3[k] = cxb; w2[k] = 2 * (cxa + cxb)
        d[k] = f32(3.0 * (dfb * cxb * cxb + dfa * cxa * cxa))
    m = n - 1
    w1[m] = cxa * cxa; w3[m] = -(cxb * cxb); w2[m] = w1[m] + w3[m]
    d[m] = f32(2 * (dfa * cxa * cxa * cxa - dfb * cxb * cxb * cxb))
    c = -w3[0] / w3[1]
    w1[0] = w1[0] + w1[1] * c; w2[0] = w2[0] + w2[1] * c; d[0] = f32(d[0] + d[1] * c)
    w3[0] = w2[0]; w2[0] = w1[0]
    c = -w1[m] / w1[m - 1]
    w2[m] = w2[m] + w2[m - 1] * c; w3[m] = w3[m] + w3[m - 1] * c; d[m] = f32(d[m] + d[m - 1] * c)
    w1[m] = w2[m]; w2[m] = w3[m]
    for k in range(1, n):
        c = -w1[k] / w2[k - 1]
        w2[k] = w2[k] + w3[k - 1] * c
        d[k] = f32(d[k] + d[k - 1] * c)
    d[m] = f32(d[m] / w2[m])
    for k in range(m - 1, -1, -1):
        d[k] = f32((d[k] - w3[k] * d[k + 1]) / w2[k])
    return d


def spline_integral(x, f):
    df = spline_derivative(x, f)
    q = [0.0] * len(x)
    for k in range(1, len(x)):
        h = x[k] - x[k - 1]
        q[k] = f32(q[k - 1] + (h * 0.5) * (f[k - 1] + f[k]) + (h * h * f32(1 / 12)) * (df[k - 1] - df[k]))
    return q


def pressure(t, rho):
    return [f32(r * tk * f32(0.286)) for tk, r in zip(t, rho)]


def path_integral(a, b):
    i = [float(k) for k in range(len(a))]
    g = [f32(ak * s) for ak, s in zip(a, spline_derivative(i, b))]
    return spline_integral(i, g)


def work(t, rho):
    return path_integral(pressure(t, rho), [f32(1 / r) for r in rho])[-1]


def read_pairs(name):
    with open(name) as f:
        rows = [line.split() for line in f if line.strip()]
    return [f32(float(r[0])) for r in rows], [f32(float(r[1])) for r in rows]


if __name__ == "__main__":
    # Uneven, not monotonic abscissae and wiggly ordinates.
    x = [f32(v) for v in (0.0, 0.7, 1.9, 2.2, 4.0, 3.1, 5.5)]
    f = [f32(v) for v in (1.0, -2.5, 3.25, 0.1, 7.0, -1.3, 2.0)]
    print("slopes  ", ", ".join(bits(v) for v in spline_derivative(x, f)))
    print("integral", ", ".join(bits(v) for v in spline_integral(x, f)))
    t, rho = read_pairs("../../examples/stirling.dat")
    print("example work", bits(work(t, rho)), "%.9g" % work(t, rho))
    L = len(t) - 1
    for n in range(-5, 6):
        tt = [t[(k + n) % L] for k in range(L)]
        tt.append(tt[0])
        print("shift", n, bits(work(tt, rho)), "%.9g" % work(tt, rho))
