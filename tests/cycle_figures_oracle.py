#!/usr/bin/env python3
"""The library's cycle figures against the independent model (reference/thermodynamics_reference.py),
figure by figure, each within the bound the library's rounding allows: on every golden table and
the example, in both widths and with several gases, and on cycles generated from a fixed seed, or
from STIRLING_TEST_SEED when that is set (make explore draws fresh ones). The seed is printed,
so that a failure reproduces:

    python3 cycle_figures_oracle.py FIELDS_EXE [--seed N]

FIELDS_EXE is the test program cycle_figures_fields, which prints the library's figures.
"""
import math
import os
import random
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "reference"))
import cycle_reference as model  # noqa: E402
import thermodynamics_reference as thermo  # noqa: E402

FIXED_SEED = 20270103  # the seed of make test: the same verdict every run
GENERATED = 60  # cycles a run, half of them in each width


def library_figures(exe, width, gas, t, rho):
    lines = [f"{width} {gas[0].hex()} {gas[1].hex()}"]
    lines += [f"{a.hex()} {b.hex()}" for a, b in zip(t, rho)]
    out = subprocess.run([exe], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    at_entropy = out.index("entropy")
    at_stretches = out.index("stretches")
    values = {name: float.fromhex(x) for name, x in (line.split() for line in out[:at_entropy])}
    entropy = [float.fromhex(x) for x in out[at_entropy + 1:at_stretches]]
    stretches = [line.split() for line in out[at_stretches + 1:]]
    in_length = sum(float.fromhex(b) - float.fromhex(a) for a, b, inside in stretches
                    if inside == "1")
    return values, entropy, in_length


def same(got, want, bound):
    if math.isnan(got) or not mpfinite(want):
        return math.isnan(got) and not mpfinite(want) or got == want
    return abs(got - want) <= bound


def mpfinite(x):
    return math.isfinite(float(x))


def compare(what, exe, width, gas, t, rho):
    """The mismatches of one cycle, as lines of text."""
    model.wide = width == 64
    try:
        want, want_entropy, want_length = thermo.figures(t, rho, gas)
    finally:
        model.wide = False
    got, got_entropy, got_length = library_figures(exe, width, gas, t, rho)
    bad = []
    for name, (value, bound) in want.items():
        if not same(got[name], value, bound):
            bad.append("%s, %d bits, gas %r: %s = %r, the model's %s (bound %.3g)"
                       % (what, width, gas, name, got[name], value, bound))
    for k, (s, (value, bound)) in enumerate(zip(got_entropy, want_entropy)):
        if not same(s, value, bound):
            bad.append("%s, %d bits: entropy of state %d = %r, the model's %s"
                       % (what, width, k + 1, s, value))
    # The roots are found to the last bit of the index position, a double root to its square
    # root: the stretches where heat goes in cover the model's within 1e-6 of the index.
    if abs(got_length - float(want_length)) > 1e-6:
        bad.append("%s, %d bits: heat goes in over %r of the index, the model's %s"
                   % (what, width, got_length, want_length))
    return bad


def generated_cycle(rng, width):
    """A closed cycle of 4 to 150 states: a temperature and a density profile of two or three
    harmonics at a random phase apart, the last state repeating the first, now and then with
    noise on every state or with a few states repeated."""
    states = rng.randint(3, 149)
    t_mean, rho_mean = rng.uniform(300, 900), rng.uniform(0.5, 20)
    harmonics = [(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(0, 2 * math.pi),
                  rng.uniform(0, 2 * math.pi)) for _ in range(rng.randint(1, 3))]
    t_swing, rho_swing = rng.uniform(0.05, 0.6) * t_mean, rng.uniform(0.05, 0.6) * rho_mean
    noise = rng.choice([0, 0, 0, 0.01, 0.05])
    t, rho = [], []
    for k in range(states):
        phi = 2 * math.pi * k / states
        dt = sum(a / (j + 1) * math.cos((j + 1) * phi + pa)
                 for j, (a, _, pa, _) in enumerate(harmonics))
        dr = sum(b / (j + 1) * math.cos((j + 1) * phi + pb)
                 for j, (_, b, _, pb) in enumerate(harmonics))
        t.append(t_mean + t_swing * dt / 2 * (1 + noise * rng.uniform(-1, 1)))
        rho.append(rho_mean + rho_swing * dr / 2 * (1 + noise * rng.uniform(-1, 1)))
    if rng.random() < 0.1:
        k = rng.randrange(states - 1)
        t[k + 1], rho[k + 1] = t[k], rho[k]
    round_ = model.f32 if width == 32 else float
    t = [round_(x) for x in t] + [round_(t[0])]
    rho = [round_(x) for x in rho] + [round_(rho[0])]
    return t, rho


def main(args):
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--seed"):
        sys.exit(__doc__)
    exe = args[0]
    seed = int(args[2]) if len(args) == 3 else int(os.environ.get("STIRLING_TEST_SEED", FIXED_SEED))
    print("seed %d (again: python3 %s %s --seed %d)" % (seed, sys.argv[0], exe, seed))
    rng = random.Random(seed)
    bad = []
    cases = 0
    tables = [dat for dat, _ in model.golden_pairs()]
    for dat in tables:
        t, rho = model.read_rows(dat)
        for width in (32, 64):
            for gas in ("air", "helium", "hydrogen"):
                bad += compare(dat.name + " in " + gas, exe, width, thermo.GASES[gas], t, rho)
                cases += 1
    for j in range(GENERATED):
        width = 32 if j % 2 == 0 else 64
        t, rho = generated_cycle(rng, width)
        if rng.random() < 0.5:
            gas = thermo.GASES[rng.choice(sorted(thermo.GASES))]
        else:
            gas = (rng.uniform(0.1, 5), rng.uniform(1.05, 1.8))
        bad += compare("generated cycle %d of %d states" % (j, len(t)), exe, width, gas, t, rho)
        cases += 1
    for line in bad[:40]:
        print("MISMATCH: " + line)
    print("%d cycles, %d mismatches" % (cases, len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
