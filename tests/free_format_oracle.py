#!/usr/bin/env python3
"""The report writer against the reference model's writer, field by field: every boundary of
the free format (the fixed/exponent edges 0.1 and 1e9 and the floats around them, every power of
ten and the values whose rounding carries to it, ties of the 9-digit rounding, subnormals, the
ends of every exponent, the smallest and largest floats, signed zeros, infinities and NaNs of
any payload and sign, the integers of every width and the int extremes) and a large sample of
bit patterns drawn from a fixed seed, or from STIRLING_TEST_SEED when that is set (make explore
draws fresh ones). The seed is printed, so that a failure reproduces:

    python3 free_format_oracle.py FIELDS_EXE [--seed N]

FIELDS_EXE is the test program free_format_fields, which prints the C++ writer's fields.
"""
import os
import random
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "reference"))
import cycle_reference as model  # noqa: E402

SAMPLE = 150_000  # random bit patterns a run, besides the boundaries
FIXED_SEED = 20270103  # the seed of make test: the same verdict every run
INTEGERS = 20_000
SIGN = 0x80000000


def value(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def pattern(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def both_signs(patterns):
    return [b | s for b in patterns for s in (0, SIGN)]


def around(b, reach):
    """The positive finite floats within reach steps of the positive float b."""
    return [b + d for d in range(-reach, reach + 1) if 0 <= b + d < 0x7F800000]


def ties(rng):
    """Positive floats whose exact value has ten significant digits, the last a 5: the 9-digit
    rounding is a tie. Such a float is M / 2^k with M odd (M 5^k then ends in 5) and M 5^k of ten
    digits, M < 2^24, so k runs from 3 to 14; from each k, the first and last 50 values of M and
    200 drawn at random."""
    found = []
    for k in range(3, 15):
        low = -(-10**9 // 5**k) | 1  # the least odd M with M 5^k >= 1e9
        high = min(10**10 // 5**k, 2**24 - 1)
        odd = range(low, high + 1, 2)
        chosen = set(odd[:50]) | set(odd[-50:]) | {rng.choice(odd) for _ in range(200)}
        for m in sorted(chosen):
            assert len(str(m * 5**k)) == 10 and m % 2 == 1
            found.append(pattern(m / 2**k))
    return found


def boundary_reals(rng):
    b = [0, 0x7F800000, 0x7FC00000, 0x7F800001, 0x7FBFFFFF, 0x7FFFFFFF, 0x7FA5A5A5]
    b += around(1, 16) + around(0x007FFFFF, 8) + around(0x00800000, 8) + around(0x7F7FFFFF, 8)
    b += around(pattern(0.1), 64) + around(pattern(1e9), 64) + around(pattern(1e8), 16)
    b += [e << 23 | m for e in range(256) for m in (0, 1, 0x400000, 0x7FFFFE, 0x7FFFFF)]
    # The floats around every power of ten: among them 0x19416D9A, the one float below a power
    # of ten (1e-23) whose 9 digits round up to it, so that the exponent printed is one more.
    for k in range(-46, 40):
        b += around(pattern(model.read_number("1e%d" % k)), 8)
        # Decimals that round to a power of ten, or to the float below it.
        for text in ("9.99999999e%d", "9.999999995e%d", "9.9999999e%d", "1.000000005e%d"):
            b.append(pattern(model.read_number(text % k)))
    t = ties(rng)
    b += t + [p + d for p in t for d in (-1, 1)]
    return both_signs(sorted(set(b)))


def random_reals(rng, count):
    """Bit patterns with every exponent equally likely (so that subnormals, the largest
    magnitudes, infinities and NaN payloads turn up as often as the numbers near 1), raw 32-bit
    patterns, and patterns in fixed notation's range."""
    fixed_low, fixed_high = pattern(0.1), pattern(1e9)
    out = []
    for k in range(count):
        if k % 5 < 3:
            b = rng.getrandbits(8) << 23 | rng.getrandbits(23)
        elif k % 5 == 3:
            b = rng.getrandbits(31)
        else:
            b = rng.randrange(fixed_low, fixed_high)
        out.append(b | (SIGN if rng.getrandbits(1) else 0))
    return out


def boundary_integers():
    n = [0, 1, -1, 2**31 - 1, -(2**31), 2**31 - 2, -(2**31) + 1]
    n += list(range(-12, 13))  # the shifts of the scan and more
    for k in range(1, 10):
        n += [10**k - 1, 10**k, -(10**k - 1), -(10**k)]
    return n


def main(args):
    if len(args) not in (1, 3) or (len(args) == 3 and args[1] != "--seed"):
        sys.exit(__doc__)
    seed = int(args[2]) if len(args) == 3 else int(os.environ.get("STIRLING_TEST_SEED", FIXED_SEED))
    print("seed %d (again: python3 %s %s --seed %d)" % (seed, sys.argv[0], args[0], seed))
    rng = random.Random(seed)

    reals = boundary_reals(rng) + random_reals(rng, SAMPLE)
    integers = boundary_integers() + [rng.randrange(-(2**31), 2**31) for _ in range(INTEGERS)]
    requests = ["r %08X" % b for b in reals] + ["i %d" % n for n in integers]
    expected = [model.real_field(value(b)) for b in reals]
    expected += [model.integer_field(n) for n in integers]

    run = subprocess.run([args[0]], input="".join(r + "\n" for r in requests),
                         capture_output=True, text=True, check=False)
    got = run.stdout.split("\n")
    if got and got[-1] == "":
        got.pop()
    if run.returncode != 0 or len(got) != len(requests):
        print("FAILED: %s exited %d with %d lines for %d values; stderr: %s"
              % (args[0], run.returncode, len(got), len(requests), run.stderr.strip()))
        return 1
    bad = [(r, g, e) for r, g, e in zip(requests, got, expected) if g != e]
    for r, g, e in bad[:20]:
        print("DIFFERS: %-12s the writer %r, the model %r" % (r, g, e))
    print("%d of %d fields (%d reals, %d integers) match the model"
          % (len(requests) - len(bad), len(requests), len(reals), len(integers)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
