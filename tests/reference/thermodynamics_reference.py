#!/usr/bin/env python3
"""An independent model of the cycle's thermodynamics (heat in and out, efficiencies, mean
pressures, the integral of T ds, the entropy of every state). The stored arrays, which fix the
problem, come from cycle_reference's model of the rounding (pressure, specific volume, the knot
slopes and the work's integrand, bit for bit); everything after them is computed here by another
method: the heat integrand of each interval is built in exact rationals, its roots are found by
mpmath's simultaneous iteration (polyroots) at 60 digits instead of by bisection, and the pieces
of one sign are integrated exactly at that precision; the other figures too are formed at 60
digits from the stored values. Each figure is given with the bound on its distance from the
library's that the library's own rounding allows (derived beside each bound in figures()).

    python3 thermodynamics_reference.py FILE [GAS]   # the figures of the table in FILE
"""
import math
import struct
import sys
from fractions import Fraction
from pathlib import Path

import mpmath

sys.path.insert(0, str(Path(__file__).resolve().parent))
import cycle_reference as model  # noqa: E402

mp = mpmath.mp
mp.dps = 60
EPS64 = 2.0 ** -53

# The named gases as the library's table gives them: r = R / M with R = 8.314462618 kJ/(kmol K)
# (CODATA 2018) and the IUPAC molar masses; gamma 5/3 for the monatomic gases, c_p / (c_p - R)
# from the NIST-JANAF c_p at 300 K for nitrogen and hydrogen; air the model's own gas constant
# and 1.4.
R_MOLAR = 8.314462618
GASES = {
    "air": (model.GAS_CONSTANT, 1.4),
    "nitrogen": (R_MOLAR / 28.0134, 29.125 / (29.125 - R_MOLAR)),
    "helium": (R_MOLAR / 4.002602, 5.0 / 3.0),
    "hydrogen": (R_MOLAR / 2.01588, 28.849 / (28.849 - R_MOLAR)),
    "argon": (R_MOLAR / 39.948, 5.0 / 3.0),
}


def store(x):
    return model.store("", x)


def ulp(x):
    """The spacing of the stored width at x."""
    x = abs(x)
    if not math.isfinite(x):
        return math.inf
    if model.wide:
        return math.ulp(x)
    if x < 2.0 ** -126:
        return 2.0 ** -149
    return 2.0 ** (math.frexp(x)[1] - 24)


def stored_arrays(t, rho, r):
    """The arrays the library stores, from the rounding model: p, v, v', g = p v', g', t'."""
    n = len(t)
    index = [float(k) for k in range(n)]
    p = [store(rk * tk * r) for tk, rk in zip(t, rho)]
    v = [store(model.div(1, rk)) for rk in rho]
    vp = model.spline_derivative(index, v) if n > 1 else [0.0]
    g = [store(pk * s) for pk, s in zip(p, vp)]
    gp = model.spline_derivative(index, g)
    tp = model.spline_derivative(index, t)
    return index, p, v, vp, g, gp, tp


def piece(cv, t0, t1, tp0, tp1, g0, g1, gp0, gp1):
    """The heat integrand on one interval, u in [0, 1], in exact rationals: c_v times the
    derivative of the Hermite cubic of t plus the Hermite cubic of g."""
    cv, t0, t1, tp0, tp1, g0, g1, gp0, gp1 = map(Fraction, (cv, t0, t1, tp0, tp1, g0, g1, gp0, gp1))
    # T(u) = t0 + tp0 u + b2 u^2 + b3 u^3; G(u) = g0 + gp0 u + c2 u^2 + c3 u^3.
    b2 = 3 * (t1 - t0) - 2 * tp0 - tp1
    b3 = 2 * (t0 - t1) + tp0 + tp1
    c2 = 3 * (g1 - g0) - 2 * gp0 - gp1
    c3 = 2 * (g0 - g1) + gp0 + gp1
    return [cv * tp0 + g0, cv * 2 * b2 + gp0, cv * 3 * b3 + c2, c3]


def roots_inside(a):
    """The real roots of a[0] + a[1] u + a[2] u^2 + a[3] u^3 in (0, 1), at 60 digits."""
    coefficients = list(reversed(a))
    while coefficients and coefficients[0] == 0:
        coefficients.pop(0)
    if len(coefficients) < 2:
        return []
    mpc = [mpmath.mpf(c.numerator) / c.denominator for c in coefficients]
    try:
        found = mpmath.polyroots(mpc, maxsteps=400, extraprec=400)
    except mpmath.libmp.NoConvergence:
        found = mpmath.polyroots(mpc, maxsteps=4000, extraprec=2000)
    scale = max(abs(c) for c in mpc)
    roots = []
    for z in found if isinstance(found, list) else [found]:
        z = mpmath.mpc(z)
        if abs(z.imag) < mpmath.mpf(10) ** -40 * (1 + scale) and 0 < z.real < 1:
            roots.append(z.real)
    return sorted(roots)


def heat(cv, t, tp, g, gp):
    """Q_in, Q_out and the length (in index units) of the stretches where heat goes in."""
    q_in = q_out = in_length = mpmath.mpf(0)
    for k in range(1, len(t)):
        a = piece(cv, t[k - 1], t[k], tp[k - 1], tp[k], g[k - 1], g[k], gp[k - 1], gp[k])
        am = [mpmath.mpf(c.numerator) / c.denominator for c in a]

        def antiderivative(u):
            return u * (am[0] + u * (am[1] / 2 + u * (am[2] / 3 + u * (am[3] / 4))))

        ends = [mpmath.mpf(0)] + roots_inside(a) + [mpmath.mpf(1)]
        for lo, hi in zip(ends, ends[1:]):
            q = antiderivative(hi) - antiderivative(lo)
            if q > 0:
                q_in += q
                in_length += hi - lo
            else:
                q_out -= q
    return q_in, q_out, in_length


def exact_integral(f, s):
    """The exact integral over the index of the Hermite cubics of values f and knot slopes s."""
    return sum((mpmath.mpf(f[k - 1]) + f[k]) / 2 + (mpmath.mpf(s[k - 1]) - s[k]) / 12
               for k in range(1, len(f)))


def figures(t, rho, gas=GASES["air"]):
    """Every figure (as a float or an mpf) and its bound, as {name: (value, bound)}, plus the
    entropy [(value, bound)] and the length of the heat-in stretches."""
    n = len(t)
    r = store(gas[0])
    cv = store(r / (gas[1] - 1))
    index, p, v, vp, g, gp, tp = stored_arrays(t, rho, r)
    w = model.path_integral(p, v)[-1]
    q_in, q_out, in_length = heat(cv, t, tp, g, gp)
    # The library's double arithmetic on an interval rounds terms of the size of its stored
    # values a few dozen times: 32 eps64 of their sum over the path bounds its heat integrals.
    scale = sum(cv * abs(a) + abs(b) + abs(c) for a, b, c in zip(tp, g, gp)) + abs(cv) * sum(
        abs(x) for x in t[:1] + t[-1:])
    heat_bound = 32 * EPS64 * scale
    # A running sum rounded to the stored width at each of its n - 1 steps.
    running_bound = lambda values: (n - 1) * ulp(max(abs(x) for x in values) * 2) + heat_bound
    out = {}

    def put(name, value, bound):
        out[name] = (value, bound)

    put("r", r, 0)
    put("cv", cv, 0)
    put("work", w, 0)
    put("heat_in", q_in, ulp(q_in) / 2 + heat_bound)
    put("heat_out", q_out, ulp(q_out) / 2 + heat_bound)
    residual = q_in - q_out - w
    put("first_law_residual", residual, ulp(residual) / 2 + heat_bound)
    efficiency = w / q_in
    put("efficiency", efficiency, ulp(efficiency) / 2 + abs(efficiency) * heat_bound / q_in * 2)
    t_min, t_max, v_min, v_max = min(t), max(t), min(v), max(v)
    put("t_min", t_min, 0)
    put("t_max", t_max, 0)
    put("v_min", v_min, 0)
    put("v_max", v_max, 0)
    # A figure of a few operations on its stored inputs (a logarithm within one unit of the
    # last place) lies within 8 eps64 of its exact value, relative, before its one rounding; a
    # difference of nearly equal values, 1 - t_min/t_max and ln(v_max/v_min) of a ratio near 1,
    # carries the rounding of that ratio, eps64 absolute.
    few = lambda x, relative=0: ulp(x) / 2 + (8 * EPS64 + relative) * abs(x)
    carnot = 1 - mpmath.mpf(t_min) / t_max
    put("carnot_efficiency", carnot, few(carnot) + 2 * EPS64)
    log_ratio = mpmath.log(mpmath.mpf(v_max) / v_min)
    log_relative = 2 * EPS64 / abs(log_ratio) if log_ratio else math.inf
    ideal_work = r * (mpmath.mpf(t_max) - t_min) * log_ratio
    ideal_heat_in = r * mpmath.mpf(t_max) * log_ratio + cv * (mpmath.mpf(t_max) - t_min)
    heat_relative = log_relative * r * t_max * abs(log_ratio) / abs(ideal_heat_in)
    put("ideal_work", ideal_work, few(ideal_work, log_relative))
    put("ideal_heat_in", ideal_heat_in, few(ideal_heat_in, heat_relative))
    ideal_efficiency = ideal_work / ideal_heat_in
    put("ideal_efficiency", ideal_efficiency,
        few(ideal_efficiency, log_relative + heat_relative))
    put("work_ratio", w / ideal_work, few(w / ideal_work, log_relative))
    mep = w / (mpmath.mpf(v_max) - v_min)
    put("mean_effective_pressure", mep, few(mep))
    pp = model.spline_derivative(index, p)
    running = model.spline_integral(index, p)
    mean_pressure = exact_integral(p, pp) / (n - 1)
    put("mean_pressure", mean_pressure, running_bound(running) / (n - 1) + ulp(mean_pressure))
    tds = [store(tk * (r * s / vk)) for tk, s, vk in zip(t, vp, v)]
    tdsp = model.spline_derivative(index, tds)
    t_ds = cv * (mpmath.mpf(t[-1]) - t[0]) + exact_integral(tds, tdsp)
    tds_bound = running_bound(model.spline_integral(index, tds))
    put("t_ds", t_ds, ulp(t_ds) / 2 + tds_bound)
    put("t_ds_residual", t_ds - w, ulp(t_ds - w) / 2 + tds_bound)
    entropy = []
    for tk, rk in zip(t, rho):
        a = cv * mpmath.log(mpmath.mpf(tk) / t[0])
        b = r * mpmath.log(mpmath.mpf(rk) / rho[0])
        entropy.append((a - b, ulp(a - b) / 2 + 8 * EPS64 * (abs(a) + abs(b) + cv + r)))
    return out, entropy, in_length


def main(args):
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    t, rho = model.read_rows(args[0])
    values, entropy, in_length = figures(t, rho, GASES[args[1]] if len(args) == 2 else GASES["air"])
    for name, (value, _) in values.items():
        print("%-24s %s" % (name, mpmath.nstr(value, 12)))
    print("%-24s %s" % ("heat-in stretches", mpmath.nstr(in_length, 12)))
    print("entropy " + " ".join(mpmath.nstr(s, 8) for s, _ in entropy))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
