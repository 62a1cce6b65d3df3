#!/usr/bin/env python3
"""An independent model of the program's arithmetic and report, written from the rounding rules
alone: Python floats are IEEE doubles, and f32() rounds a double to the nearest float as a store
does. Numbers are read from their decimal text straight to the nearest float (one rounding), and
the report is written by a writer of its own, so a change in the order of an operation, in where
a value is rounded or in the layout of a line shows up as a different byte of a golden report.

    python3 cycle_reference.py                 # bit patterns held by the unit tests
    python3 cycle_reference.py report FILE     # the program's standard output for FILE
    python3 cycle_reference.py check           # every report and unit-test pattern matches
    python3 cycle_reference.py write           # rewrite every report derived from the model
    python3 cycle_reference.py flips           # which golden files each flipped rule changes
    python3 cycle_reference.py wide-bits       # bit patterns of the 64-bit routines

Input files hold plain rows of two numbers (temperature, density) separated by blanks.
`--flip NAME` (repeatable, before the command) computes with one rounding rule changed, to show
that the golden files notice it; nothing in the test suite uses it.
"""
import decimal
import math
import struct
import sys
from fractions import Fraction
from pathlib import Path

HERE = Path(__file__).resolve().parent
GOLDEN = HERE.parent / "golden"
# The gas constant of air, kJ/(kg K), as a decimal: the model rounds it to each width itself.
GAS_CONSTANT = 0.286
EXAMPLE = (HERE.parent.parent / "examples" / "stirling.dat",
           HERE.parent / "fixtures" / "example_report.txt")

# Each flip changes one rule of the arithmetic; `flips` lists them with what they do.
FLIPS = {
    "pressure_rho_t": "round rho*t to 32 bits before the factor R",
    "pressure_order": "form rho*(t*R) instead of (rho*t)*R",
    "gas_constant_double": "use the 64-bit 0.286 instead of the 32-bit one",
    "specific_volume": "keep v = 1/rho unrounded",
    "d_end_rhs": "keep the end right-hand sides d(0), d(n-1) unrounded",
    "d_interior_rhs": "keep the interior right-hand sides unrounded",
    "d_interior_before_3": "round an interior right-hand side before the factor 3 too",
    "d_end_reduction": "keep the end reductions of d unrounded",
    "d_end_reduction_product": "round the product d*c of an end reduction",
    "d_forward": "keep the forward elimination's d unrounded",
    "d_forward_no_factor": "eliminate with d - d*w1/w2 instead of the factor c",
    "d_back": "keep the back substitution's d unrounded",
    "d_back_reciprocal": "divide by a pivot through its reciprocal",
    "integrand": "keep the integrand a*db/di unrounded",
    "running_sum": "keep the running sum q unrounded",
    "sum_order": "add the trapezoid and the slope term first, then q",
    "half_double": "use a 64-bit 0.5 (the same number: cannot change a bit)",
    "twelfth_double": "use the 64-bit 1/12 instead of the 32-bit 0.083333336",
    "differences_float": "form the differences of ordinates in 32 bits",
    "reader_double_rounding": "read a number through a double, then round to 32 bits",
    "shift_sign": "rotate by -n instead of n",
    "shift_close_last": "close a rotated profile with t(nrow-1) instead of its own first value",
}
flipped = set()
# False: the 32-bit routines, whose stores round to the nearest float. True: the 64-bit routines,
# the same arithmetic with every store keeping its double and the constants at their doubles,
# but for the running integral's compensated sum.
wide = False


def f32(x):
    """The nearest 32-bit float (ties to even), as a store rounds; beyond its range, infinity."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def store(rule, x):
    return x if wide or rule in flipped else f32(x)


def div(a, b):
    """IEEE division, where Python raises on a zero divisor."""
    if b != 0 or math.isnan(a) or math.isnan(b):
        return a / b if b != 0 else math.nan
    if a == 0:
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def bits(x):
    return "0x%08X" % struct.unpack("I", struct.pack("f", x))[0]


def diff(a, b):
    return f32(a - b) if "differences_float" in flipped else a - b


def spline_derivative(x, f):
    n = len(x)
    if n == 1:
        return [0.0]
    w1, w2, w3, d = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
    # Not-a-knot at x(1): the third derivative of the Hermite cubic is equal on both sides.
    cxb = div(1, x[1] - x[0]); cxc = div(1, x[2] - x[1])
    dfb = diff(f[1], f[0]); dfc = diff(f[2], f[1])
    w1[0] = cxb * cxb; w3[0] = -(cxc * cxc); w2[0] = w1[0] + w3[0]
    d[0] = store("d_end_rhs", 2 * (dfb * cxb * cxb * cxb - dfc * cxc * cxc * cxc))
    # Continuity of the second derivative at every interior knot.
    for k in range(1, n - 1):
        cxa = div(1, x[k] - x[k - 1]); cxb = div(1, x[k + 1] - x[k])
        dfa = diff(f[k], f[k - 1]); dfb = diff(f[k + 1], f[k])
        w1[k] = cxa; w3[k] = cxb; w2[k] = 2 * (cxa + cxb)
        rhs = dfb * cxb * cxb + dfa * cxa * cxa
        if "d_interior_before_3" in flipped:
            rhs = f32(rhs)
        d[k] = store("d_interior_rhs", 3.0 * rhs)
    # Not-a-knot at x(n-2), from the spacings and differences of the last interior equation.
    m = n - 1
    w1[m] = cxa * cxa; w3[m] = -(cxb * cxb); w2[m] = w1[m] + w3[m]
    d[m] = store("d_end_rhs", 2 * (dfa * cxa * cxa * cxa - dfb * cxb * cxb * cxb))

    def product(p):
        return f32(p) if "d_end_reduction_product" in flipped else p

    # Both end equations reduced to two terms with their neighbours.
    c = div(-w3[0], w3[1])
    w1[0] = w1[0] + w1[1] * c; w2[0] = w2[0] + w2[1] * c
    d[0] = store("d_end_reduction", d[0] + product(d[1] * c))
    w3[0] = w2[0]; w2[0] = w1[0]
    c = div(-w1[m], w1[m - 1])
    w2[m] = w2[m] + w2[m - 1] * c; w3[m] = w3[m] + w3[m - 1] * c
    d[m] = store("d_end_reduction", d[m] + product(d[m - 1] * c))
    w1[m] = w2[m]; w2[m] = w3[m]
    for k in range(1, n):
        c = div(-w1[k], w2[k - 1])
        w2[k] = w2[k] + w3[k - 1] * c
        if "d_forward_no_factor" in flipped:
            d[k] = store("d_forward", d[k] - div(d[k - 1] * w1[k], w2[k - 1]))
        else:
            d[k] = store("d_forward", d[k] + d[k - 1] * c)

    def solve(r, pivot):
        return r * div(1, pivot) if "d_back_reciprocal" in flipped else div(r, pivot)

    d[m] = store("d_back", solve(d[m], w2[m]))
    for k in range(m - 1, -1, -1):
        d[k] = store("d_back", solve(d[k] - w3[k] * d[k + 1], w2[k]))
    return d


def spline_integral(x, f):
    df = spline_derivative(x, f)
    half = 0.5 if wide or "half_double" in flipped else f32(0.5)
    twelfth = 1 / 12 if wide or "twelfth_double" in flipped else f32(1 / 12)
    q = [0.0] * len(x)
    s = c = 0.0
    for k in range(1, len(x)):
        h = x[k] - x[k - 1]
        trapezoid = (h * half) * (f[k - 1] + f[k])
        slopes = (h * h * twelfth) * (df[k - 1] - df[k])
        if wide:
            # Each interval's integral, then a compensated (Neumaier) running sum: c gathers
            # the rounding error of every add to s, and each output is s + c.
            term = trapezoid + slopes
            t = s + term
            c = c + ((s - t) + term if abs(s) >= abs(term) else (term - t) + s)
            s = t
            # An overflowed sum is output as itself, not as the NaN of inf - inf.
            q[k] = s if math.isinf(s) else s + c
        elif "sum_order" in flipped:
            q[k] = store("running_sum", q[k - 1] + (trapezoid + slopes))
        else:
            q[k] = store("running_sum", q[k - 1] + trapezoid + slopes)
    return q


def pressure(t, rho):
    r = GAS_CONSTANT if wide or "gas_constant_double" in flipped else f32(GAS_CONSTANT)
    p = []
    for tk, rk in zip(t, rho):
        # Of 32-bit values, rho*t is exact in a double; of 64-bit ones it rounds once.
        rt = f32(rk * tk) if "pressure_rho_t" in flipped else rk * tk
        p.append(store("pressure", rk * (tk * r) if "pressure_order" in flipped else rt * r))
    return p


def path_integral(a, b):
    i = [float(k) for k in range(len(a))]
    g = [store("integrand", ak * s) for ak, s in zip(a, spline_derivative(i, b))]
    return spline_integral(i, g)


def work(t, rho):
    return path_integral(pressure(t, rho), [store("specific_volume", div(1, r)) for r in rho])[-1]


def read_number(text):
    """The float nearest to the decimal text (ties to even), rounded once from its exact value."""
    if "reader_double_rounding" in flipped:
        return f32(float(text))
    q = Fraction(text)
    if q == 0:
        return -0.0 if text.lstrip().startswith("-") else 0.0
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()  # 2^(e-1) < a < 2^(e+1)
    if a < Fraction(2) ** e:
        e -= 1  # now 2^e <= a < 2^(e+1)
    quantum = Fraction(2) ** max(e - 23, -149)  # 24 bits, or the step of the subnormals
    value = round(a / quantum) * quantum  # round() of a Fraction ties to even
    if value >= Fraction(2) ** 128:
        return math.copysign(math.inf, q)
    return math.copysign(float(value), q)


def read_rows(path):
    rows = [line.split() for line in Path(path).read_text().splitlines() if line.strip()]
    return [read_number(r[0]) for r in rows], [read_number(r[1]) for r in rows]


def real_field(x):
    """A float in 16 characters: 9 significant digits of its exact value (ties to even), fixed
    notation (12 characters and 4 blanks) for zero and 0.1 <= |x| < 1e9, else d.ddddddddE+dd."""
    if math.isnan(x):
        return "%16s" % "NaN"
    if math.isinf(x):
        return "%16s" % ("-Infinity" if x < 0 else "Infinity")
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return "%12s    " % (sign + "0.00000000")
    exact = abs(decimal.Decimal(x))  # every float is a short enough decimal fraction
    wide = decimal.Context(prec=1000, rounding=decimal.ROUND_HALF_EVEN)

    def digits(e):
        """The value rounded to 9 significant digits, taking 10^e as the first digit's place."""
        return wide.quantize(exact, decimal.Decimal(1).scaleb(e - 8))

    e = exact.adjusted()
    if digits(e).adjusted() > e:  # rounded up to the next power of ten
        e += 1
    if decimal.Decimal("0.1") <= exact < decimal.Decimal(10) ** 9:
        text = str(digits(e)) + ("." if e == 8 else "")
        return "%12s    " % (sign + text)
    mantissa = wide.scaleb(digits(e), -e)
    return "%16s" % ("%s%sE%s%02d" % (sign, mantissa, "-" if e < 0 else "+", abs(e)))


def integer_field(n):
    """An integer right-aligned in 11 characters."""
    return "%11d" % n


def report(path):
    """The program's standard output for the table in path."""
    t, rho = read_rows(path)
    assert 4 <= len(t) <= 100, "%s: the model takes 4 to 100 rows" % path
    lines = [" Result = " + real_field(work(t, rho)), " ",
             " <====== Arbejder nu med optimering ======>", " "]
    L = len(t) - 1
    for n in range(-5, 6):
        shift = -n if "shift_sign" in flipped else n
        tt = [t[(k + shift) % L] for k in range(L)]
        tt.append(t[L - 1] if "shift_close_last" in flipped else tt[0])
        lines.append(" n = " + integer_field(n) + "        W = " + real_field(work(tt, rho)))
    return "".join(line + "\n" for line in lines)


def golden_pairs():
    return [(dat, dat.with_suffix(".report")) for dat in sorted(GOLDEN.glob("*.dat"))] + [EXAMPLE]


def check():
    pairs = golden_pairs()
    bad = [dat for dat, expected in pairs
           if not expected.exists() or report(dat).encode() != expected.read_bytes()]
    for dat in bad:
        print("MISMATCH: the model's report of %s differs from the committed one" % dat)
    print("%d of %d reports match the model" % (len(pairs) - len(bad), len(pairs)))
    bad_bits = check_unit_tests()
    return 1 if bad or bad_bits or len(pairs) < 2 else 0


def write():
    """Every report derived from the model: the golden reports and the example's."""
    for dat, report_file in golden_pairs():
        report_file.write_bytes(report(dat).encode())
    return check()


# The inputs of the unit tests that hold the model's bit patterns, as the tests write them (each
# decimal rounded once to the nearest float, as the compiler rounds a float literal).
SPLINE_CASES = [  # tests/splines_test.cpp: what, x, f
    ("uneven, not monotonic abscissae and wiggly ordinates",
     "0.0 0.7 1.9 2.2 4.0 3.1 5.5", "1.0 -2.5 3.25 0.1 7.0 -1.3 2.0"),
    ("rounding the first end reduction's product",
     "0.25 1.5 5 10.5 10.75", "-2.125 -1.875 -2.125 2.625 2.875"),
    ("dividing by a pivot through its reciprocal",
     "1.25 2.75 3.25 6.5 6.75 10.25 10.5", "-6.25 -4.375 -5.375 -5.375 6.25 6.25 6.25"),
    ("dividing by the last pivot through its reciprocal",
     "0.75 2.75 8.75 9.5 9.75", "2 0.125 -7.375 2.5 7.25"),
    ("eliminating without the factor",
     "0.5 1.25 2.5 3.5 7.75 8.75", "-5.875 4.375 -7.5 0.75 -0.25 -5.125"),
    ("adding the slope term to the trapezoid first",
     "1 3.25 5.5 6 10.5", "-0.125 -0.125 0.625 0.625 1"),
]
PATH_CASES = [  # tests/path_test.cpp: what, a, b
    ("spikes 2^30 times their neighbours",
     "1.30087328 1.72851217 1.66574955 1.74842811 1.37941492 1.70438194 1.12339342 1.18325639 "
     "1.33739686 1.40335083 1.50032985",
     "1.1869458 1.63163233 1.56697083 1.53039765 1.01058149 1.89473057 1.69240129 1.52884102 "
     "2.13938688e+09 1.44154978 1.38149824e+09"),
    ("a straight b",
     "-0.125 -0.125 0.625 -0.125 -0.375 -0.375 -0.375 -0.375 -0.375 -0.375 -0.375 0.25 -0.375 "
     "-0.375 -0.375 -0.375 -0.375 -0.375 -0.375",
     " ".join(str(k) for k in range(19))),
]
PRESSURE_CASES = [("300.01", "7.4367"), ("725", "7.4074"), ("4.1e11", "1.25e-14"),
                  ("1.98e-3", "3.7e37")]  # tests/eqn_of_state_air_test.cpp: t, rho


def unit_test_bits():
    """(test file, what, the model's bit patterns as the test lists them) for every bit pattern
    that a unit test holds from the model."""
    def numbers(text):
        return [read_number(v) for v in text.split()]

    def patterns(values):
        return ", ".join(bits(v) for v in values)

    cases = []
    for what, x, f in SPLINE_CASES:
        x, f = numbers(x), numbers(f)
        cases.append(("splines_test.cpp", what + ", slopes", patterns(spline_derivative(x, f))))
        cases.append(("splines_test.cpp", what + ", integral", patterns(spline_integral(x, f))))
    for what, a, b in PATH_CASES:
        cases.append(("path_test.cpp", what, patterns(path_integral(numbers(a), numbers(b)))))
    for t, rho in PRESSURE_CASES:
        p = pressure([read_number(t)], [read_number(rho)])
        cases.append(("eqn_of_state_air_test.cpp", "pressure(%s, %s)" % (t, rho), patterns(p)))
    t, rho = read_rows(EXAMPLE[0])
    cases.append(("program_test.cpp", "the example's work", bits(work(t, rho))))
    return cases


def check_unit_tests():
    """Every bit pattern of unit_test_bits stands in its test file, in the order of the model
    (line breaks and indentation aside). The tests hold them in their own tables, so a change
    is made there by hand, from what this prints."""
    bad = 0
    for name, what, patterns in unit_test_bits():
        source = HERE.parent / name
        text = " ".join(source.read_text().split()) if source.exists() else ""
        if patterns not in text:
            print("MISMATCH: %s does not hold the model's %s: %s" % (name, what, patterns))
            bad += 1
    print("%d of %d bit-pattern lists of the unit tests match the model"
          % (len(unit_test_bits()) - bad, len(unit_test_bits())))
    return bad


def bits64(x):
    return "0x%016X" % struct.unpack("Q", struct.pack("d", x))[0]


def wide_unit_test_bits():
    """The 64-bit routines on 64-bit data, where every regrouping of the double arithmetic moves
    a bit: the bit patterns that tests/wide_test.cpp holds."""
    global wide
    wide = True
    try:
        x = [0.0, 0.7, 1.9, 2.2, 4.0, 3.1, 5.5]
        f = [1.0, -2.5, 3.25, 0.1, 7.0, -1.3, 2.0]
        t = [600.0, 712.5, 803.25, 850.0, 790.1, 640.7, 480.3, 377.0, 352.9, 420.6, 600.0]
        rho = [7.4, 7.9, 9.1, 11.3, 13.8, 15.4, 14.2, 12.0, 9.9, 8.2, 7.4]
        v = [1 / r for r in rho]
        lines = ["slopes   " + ", ".join(bits64(s) for s in spline_derivative(x, f)),
                 "integral " + ", ".join(bits64(q) for q in spline_integral(x, f)),
                 "pressure " + ", ".join(bits64(p) for p in pressure(t, rho)),
                 "path     " + ", ".join(bits64(w) for w in path_integral(pressure(t, rho), v))]
    finally:
        wide = False
    return lines


def flip_table():
    """For every rule: the golden files (and the unit-test bit patterns) that change with it."""
    plain = {dat.name: report(dat) for dat, _ in golden_pairs()}
    plain_bits = unit_test_bits()
    for name, what in FLIPS.items():
        flipped.add(name)
        changed = [dat.name for dat, _ in golden_pairs() if report(dat) != plain[dat.name]]
        if unit_test_bits() != plain_bits:
            changed.append("unit-test bits")
        flipped.discard(name)
        print("%-24s %-70s %s" % (name, what, " ".join(changed) or "NOTHING"))
    return 0


def main(args):
    while args[:1] == ["--flip"]:
        if len(args) < 2 or args[1] not in FLIPS:
            sys.exit("--flip takes one of: " + " ".join(FLIPS))
        flipped.add(args[1])
        args = args[2:]
    if not args:
        for name, what, patterns in unit_test_bits():
            print("%s, %s: %s" % (name, what, patterns))
        return 0
    if args[0] == "report" and len(args) == 2:
        sys.stdout.write(report(args[1]))
        return 0
    commands = {"check": check, "write": write, "flips": flip_table,
                "wide-bits": lambda: print("\n".join(wide_unit_test_bits())) or 0}
    if len(args) == 1 and args[0] in commands:
        return commands[args[0]]()
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
