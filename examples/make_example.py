#!/usr/bin/env python3
"""Writes the example cycle stirling.dat: 36 states of a smooth closed cycle of air, one every
10 degrees of crank angle, and a closing row that repeats the first.

The specific volume varies as v = 0.100 + 0.035 cos(theta) m^3/kg (compression ratio 1.5/0.65,
density 7.4 to 15.4 kg/m^3); the temperature as T = 600 - 250 sin(theta - 30 deg) K (350 to
850 K), so the gas is hottest 30 degrees, three states, later than would give the most work.
"""
import math

STATES = 36
with open("stirling.dat", "w") as out:
    for k in range(STATES + 1):
        theta = 2 * math.pi * (k % STATES) / STATES
        v = 0.100 + 0.035 * math.cos(theta)
        t = 600 - 250 * math.sin(theta - math.radians(30))
        out.write(f"{t:8.2f} {1 / v:9.4f}\n")
