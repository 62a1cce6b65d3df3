"""stirling.cycle_figures against the independent model of the cycle's thermodynamics
(tests/reference/thermodynamics_reference.py), figure by figure within the bound its rounding
allows, in both widths and with a named and a given gas; its result, its gases and its errors."""
import math
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest

import stirling

TESTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "reference"))
mpmath = pytest.importorskip("mpmath")
import cycle_reference  # noqa: E402
import thermodynamics_reference  # noqa: E402

TABLES = sorted((TESTS / "golden").glob("*.dat"))
GASES = [("air", thermodynamics_reference.GASES["air"]),
         ("helium", thermodynamics_reference.GASES["helium"]),
         ((2.5, 1.3), (2.5, 1.3))]


def read(table):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", stirling.TableWarning)
        return stirling.read_table(str(table))[:2]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("gas, figures", GASES, ids=["air", "helium", "given"])
@pytest.mark.parametrize("table", TABLES, ids=lambda p: p.stem)
def test_every_figure_is_the_models(table, gas, figures, dtype):
    t, rho = read(table)
    got = stirling.cycle_figures(t, rho, gas, dtype=dtype)
    cycle_reference.wide = dtype == np.float64
    try:
        want, entropy, in_length = thermodynamics_reference.figures(
            [float(x) for x in t], [float(x) for x in rho], figures)
    finally:
        cycle_reference.wide = False
    for name, (value, bound) in want.items():
        assert getattr(got, name).dtype == dtype
        assert abs(float(getattr(got, name)) - float(value)) <= bound, name
    for s, (value, bound) in zip(got.entropy, entropy):
        assert abs(float(s) - float(value)) <= bound
    length = float(np.sum(got.heat_in_stretches[:, 1] - got.heat_in_stretches[:, 0]))
    assert abs(length - float(in_length)) <= 1e-6


def test_float32_work_is_the_studys():
    t, rho = read(TESTS.parent / "examples" / "stirling.dat")
    f = stirling.cycle_figures(t, rho, dtype=np.float32)
    assert f.work.tobytes() == stirling.study(t, rho).work.tobytes()
    assert f.gas == "air" and f.gamma == 1.4
    # The default is float64, for float32 input too.
    assert stirling.cycle_figures(t, rho).work.dtype == np.float64


def test_gases_by_name_and_by_figures():
    t, rho = [600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4]
    helium = stirling.cycle_figures(t, rho, "helium")
    assert helium.gas == "helium"
    assert helium.r == 8.314462618 / 4.002602 and helium.gamma == 5 / 3
    given = stirling.cycle_figures(t, rho, (8.314462618 / 4.002602, 5 / 3))
    assert given.gas is None
    assert given.work == helium.work and given.heat_in == helium.heat_in


@pytest.mark.parametrize("gas, error, message", [
    ("xenon", ValueError, r'no gas named "xenon" \(known: air, nitrogen, helium, hydrogen'),
    ((0.0, 1.4), ValueError, "gas constant must be positive"),
    ((0.3, 1.0), ValueError, "ratio of specific heats must exceed 1"),
    ((0.3, math.nan), ValueError, "ratio of specific heats"),
    ((0.3,), TypeError, "a name or a pair"),
    (("0.3", 1.4), TypeError, "a name or a pair"),
    (0.3, TypeError, "a name or a pair"),
])
def test_impossible_gases_are_refused(gas, error, message):
    with pytest.raises(error, match=message):
        stirling.cycle_figures([600, 700, 600], [7.4, 8.1, 7.4], gas)


def test_too_few_states_and_non_finite_values():
    with pytest.raises(ValueError, match="1 states, at least 2 are needed"):
        stirling.cycle_figures([600], [7.4])
    with pytest.raises(ValueError, match=r"rho\[1\] is nan"):
        stirling.cycle_figures([600, 700, 600], [7.4, math.nan, 7.4])
    f = stirling.cycle_figures([600, 700, 600], [7.4, math.nan, 7.4], check_finite=False)
    assert math.isnan(f.work)
