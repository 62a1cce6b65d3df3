#!/usr/bin/env python3
"""Writes the input tables of tests/golden/ (seeded, so the same files every time). They are
cycles on which rounding matters: noise, uneven steps and back-and-forth density, a full table,
values on a coarse grid, magnitudes far from 1, and a short open path. Their reports are then
made by `cycle_reference.py write`.
"""
import math
import random
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import cycle_reference

GOLDEN = cycle_reference.GOLDEN


def engine(k, states, rng, jitter, wiggle):
    """Crank angle, temperature and specific volume of state k of a noisy engine-like cycle."""
    theta = 2 * math.pi * (k + rng.uniform(-jitter, jitter)) / states
    v = 0.1 + 0.035 * math.cos(theta) + wiggle * math.sin(7 * theta) + rng.gauss(0, 0.0004)
    t = 600 - 250 * math.sin(theta - math.pi / 6) + rng.gauss(0, 3)
    return t, v


def closed(rows):
    return rows + [rows[0]]


def write(name, rows):
    (GOLDEN / (name + ".dat")).write_text("".join("%s %s\n" % r for r in rows))


def just_above_a_tie(text):
    """Decimal text a hair above the midpoint between the float of text and the float after it,
    so close that a double cannot tell them apart: read once it rounds up to the next float,
    read through a double it lands on the midpoint and (ties to even) rounds back down."""
    x = Fraction(cycle_reference.read_number(text))
    step = Fraction(2) ** (math.floor(math.log2(x)) - 23)
    assert (x / step).denominator == 1 and (x / step) % 2 == 0  # an even float
    tie = x + step / 2
    return str(Decimal(tie.numerator) / Decimal(tie.denominator) + Decimal("1e-20"))


def main():
    rng = random.Random(20261222)

    rows = []
    for k in range(40):
        t, v = engine(k, 40, rng, 0.35, 0.004)
        rows.append(("%.6g" % t, "%.7g" % (1 / v)))
    # One temperature written with more digits than a double holds, on a rounding tie.
    rows[11] = (just_above_a_tie("428"), rows[11][1])
    write("noisy_uneven", closed(rows))

    rows = []
    for k in range(99):
        t, v = engine(k, 99, rng, 0.45, 0.002)
        rows.append(("%.8g" % t, "%.8g" % (1 / v)))
    write("full_table", closed(rows))

    # A coarse grid: temperatures in steps of 25 K, densities in steps of 0.25, with plateaus.
    rows = []
    for k in range(30):
        t, v = engine(k, 30, rng, 0.2, 0.0)
        rows.append(("%d" % (25 * round(t / 25)), "%.2f" % (0.25 * round(1 / v / 0.25))))
    write("quantized", closed(rows))

    # Work of order 1e10 kJ/kg from a hot, thin gas; of order 1e-6 from a cold, dense one whose
    # specific volumes come near the smallest normal floats.
    rows = []
    for k in range(24):
        t, v = engine(k, 24, rng, 0.3, 0.003)
        rows.append(("%.7e" % (t * 4.1e8), "%.7e" % (1e-12 / v)))
    write("huge_magnitudes", closed(rows))
    rows = []
    for k in range(24):
        t, v = engine(k, 24, rng, 0.3, 0.003)
        rows.append(("%.7e" % (t * 3.3e-6), "%.7e" % (3.2e36 / v)))
    write("tiny_magnitudes", closed(rows))

    # An ideal cycle of two isotherms and two isochores, with corners and plateaus, a spike of
    # density at the start and a jump by a factor of ten before the closing row. The spike
    # leaves the second right-hand side zero, so that the first one is not swamped in the end
    # reduction, and the jumps make the differences of the end equations inexact in 32 bits.
    write("corners", closed([("350", "1.3"), ("350", "37"), ("350", "1.3"), ("350", "12.25"),
                             ("350", "15"), ("500", "15"), ("700", "15"), ("850", "15"),
                             ("850", "9.4"), ("850", "5.2"), ("850", "3.4"), ("600", "0.11")]))

    # The first temperature one float above 300 K, the second one more and the last distinct
    # one 300 K itself: the profile rotated by one state either way starts with a float one unit
    # off in its lowest byte, and its work is a figure of its own.
    write("neighbour_floats", closed([("300.0000305", "2.5"), ("300.000061", "3.1"),
                                      ("420", "4.4"), ("610", "5.2"), ("790", "4.6"),
                                      ("850", "3.3"), ("720", "2.2"), ("540", "1.7"),
                                      ("300", "1.9")]))

    # Four distinct states and a last row that does not close the path: shifts wrap around L = 4.
    write("open_short", [("412.5", "7.75"), ("730.25", "9.125"), ("655", "13.5"),
                         ("380.75", "11.0625"), ("450.5", "8.25")])


if __name__ == "__main__":
    main()
