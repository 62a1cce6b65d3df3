"""The Python module on NumPy arrays: the programs' bits with dtype=float32, the 64-bit
routines' bits by default, agreement with SciPy's not-a-knot spline, the errors, and calls from many
threads at once. Run by CTest with the module's folder on PYTHONPATH."""
import os
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import stirling

TESTS = Path(__file__).resolve().parent.parent
GOLDEN = TESTS / "golden"


def report_figures(report):
    """The work of the "Result =" line and the W of every shift line, as the report prints
    them: nine significant digits, which give back the exact float32."""
    lines = report.read_text().splitlines()
    work = np.float32(lines[0].split("=")[1])
    scan = [(int(line.split()[2]), np.float32(line.split("=")[2]))
            for line in lines if line.startswith(" n =")]
    return work, scan


def golden_tables():
    return sorted(GOLDEN.glob("*.dat"))


@pytest.mark.parametrize("table", golden_tables(), ids=lambda p: p.stem)
def test_float32_gives_the_figures_of_the_golden_reports(table):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", stirling.TableWarning)
        t, rho, _ = stirling.read_table(str(table))
    assert t.dtype == np.float32 and rho.dtype == np.float32
    work, scan = report_figures(table.with_suffix(".report"))
    got_work, got_shifts, got_shift_work = stirling.study(t, rho, check_finite=False)
    assert np.float32(got_work).tobytes() == work.tobytes()
    assert [(n, np.float32(w).tobytes()) for n, w in zip(got_shifts, got_shift_work)] == \
        [(n, w.tobytes()) for n, w in scan]
    # The routines one by one give the same work: v = 1/rho is rounded once, to float32.
    v = (1 / rho.astype(np.float64)).astype(np.float32)
    p = stirling.pressure(t, rho, dtype=np.float32, check_finite=False)
    w = stirling.path_integral(p, v, dtype=np.float32, check_finite=False)
    assert w.dtype == np.float32
    assert w[-1].tobytes() == work.tobytes()


def general_path_integral(a, b):
    """The path integral as it is defined: the general routines on the explicit index, the
    integrand a db/di formed by NumPy, whose float64 product rounds as the library's does."""
    i = np.arange(len(a), dtype=a.dtype)
    return stirling.spline_integral(i, a * stirling.spline_derivative(i, b, dtype=a.dtype),
                                    dtype=a.dtype)


# Lengths that shape the kernels differently: the first rows of the elimination table, sweeps
# in order, blocked sweeps with and without a remainder.
LENGTHS = list(range(1, 40)) + [3089, 3090, 3097, 65536, 100003]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_path_integral_gives_the_bits_of_the_general_routines(dtype):
    gen = np.random.default_rng(20261223)
    for n in LENGTHS:
        a = gen.uniform(50, 5000, n).astype(dtype)
        b = gen.uniform(0.01, 2, n).astype(dtype)
        fast = stirling.path_integral(a, b, dtype=dtype)
        assert fast.dtype == dtype
        assert fast.tobytes() == general_path_integral(a, b).tobytes(), f"N = {n}"


def ellipse(n):
    theta = 2 * np.pi * np.arange(n) / (n - 1)
    return 150 - 50 * np.sin(theta), 1.5 + 0.5 * np.cos(theta)


@pytest.mark.parametrize("n", [100, 10**4, 10**5])
def test_float64_agrees_with_scipy(n):
    interpolate = pytest.importorskip("scipy.interpolate")
    a, b = ellipse(n)
    i = np.arange(n, dtype=np.float64)
    dbdi = interpolate.CubicSpline(i, b, bc_type="not-a-knot")(i, 1)
    theirs = interpolate.CubicSpline(i, a * dbdi, bc_type="not-a-knot").antiderivative()(i)
    ours = stirling.path_integral(a, b)
    # The same spline solved two ways: the slopes differ by the rounding of two solvers, a few
    # units of 2^-52 of the largest partial integral (110), and the running sums, rounded at
    # every step, by up to about N of them (the bound for correlated roundings, 2 a step here).
    scale = np.abs(theirs).max()
    assert np.abs(ours - theirs).max() <= (64 + 2 * n) * np.finfo(np.float64).eps * scale


@pytest.mark.parametrize("call", [
    lambda: stirling.path_integral(np.ones(5, np.float32), np.arange(5.0)),
    lambda: stirling.pressure(np.ones(5), np.ones(5, np.float32)),
    lambda: stirling.spline_derivative(np.arange(5, dtype=np.float32), np.ones(5, np.float64)),
])
def test_mixed_widths_run_the_64_bit_routines(call):
    assert call().dtype == np.float64


@pytest.mark.parametrize("call", [
    lambda: stirling.path_integral("abc", np.ones(3)),
    lambda: stirling.path_integral(np.ones(4, complex), np.ones(4)),
])
def test_non_numbers_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_shapes_and_lengths_are_value_errors_naming_the_arguments():
    with pytest.raises(ValueError, match=r"^path_integral: a must be one-dimensional, not "
                                         r"2-dimensional \(shape \(2, 4\)\)$"):
        stirling.path_integral(np.ones((2, 4)), np.ones(8))
    with pytest.raises(ValueError, match="^path_integral: a and b must have the same length, "
                                         "not 5 and 4$"):
        stirling.path_integral(np.ones(5), np.ones(4))
    with pytest.raises(ValueError, match="^pressure: t and rho must have the same length, not "
                                         "5 and 4$"):
        stirling.pressure(np.ones(5, np.float32), np.ones(4, np.float32), dtype=np.float32)
    with pytest.raises(ValueError, match="^spline_integral: x and f must have the same length, "
                                         "not 5 and 4$"):
        stirling.spline_integral(np.arange(5.0), np.ones(4))


def test_other_types_run_the_64_bit_routines():
    ints = stirling.path_integral([1, 2, 3, 5], range(4))
    assert ints.dtype == np.float64
    assert ints.tobytes() == stirling.path_integral(np.array([1.0, 2, 3, 5]),
                                                    np.arange(4.0)).tobytes()
    # A strided view runs on its values, copied once into a contiguous array.
    a = np.arange(20.0)
    assert stirling.path_integral(a[::2], a[1::2]).tobytes() == \
        stirling.path_integral(a[::2].copy(), a[1::2].copy()).tobytes()


def test_read_table_reads_as_the_programs_and_says_why_it_cannot(tmp_path):
    table = tmp_path / "short.dat"
    table.write_text("600 7.4\n700 8.1\n800 9.3\n650 8.0\n")
    with pytest.warns(stirling.TableWarning):
        t, rho, notices = stirling.read_table(str(table))
    assert t.tolist() == [600, 700, 800, 650]
    assert rho.tobytes() == np.array([7.4, 8.1, 9.3, 8.0], np.float32).tobytes()
    assert notices == [f"{table}: the last row (line 4) does not repeat the first: the path is "
                       "open, and its work is the work along it"]
    with pytest.raises(FileNotFoundError):
        stirling.read_table(str(tmp_path / "missing.dat"))
    table.write_text("600 7.4\n")
    with pytest.raises(ValueError, match="1 state"):
        stirling.read_table(str(table))


def test_many_threads_at_once_give_the_bits_of_one():
    gen = np.random.default_rng(7)
    inputs = [(gen.uniform(1, 2, 200003).astype(dtype), gen.uniform(1, 2, 200003).astype(dtype))
              for dtype in (np.float32, np.float64) for _ in range(4)]
    expected = [stirling.path_integral(a, b, dtype=a.dtype).tobytes() for a, b in inputs]
    results = [None] * len(inputs)

    def run(k):
        for _ in range(3):
            results[k] = stirling.path_integral(*inputs[k], dtype=inputs[k][0].dtype).tobytes()

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(inputs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == expected


def test_docstrings_and_version():
    for name in ("path_integral", "pressure", "spline_derivative", "spline_integral"):
        doc = getattr(stirling, name).__doc__
        assert "float32" in doc and "float64" in doc and "bit" in doc, name
    assert "stirling.dat" in stirling.read_table.__doc__
    assert stirling.__version__ == os.environ.get("STIRLING_VERSION", stirling.__version__)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_contiguous_arrays_are_not_copied(dtype):
    import tracemalloc
    a = np.linspace(1, 2, 1_000_000, dtype=dtype)
    b = np.linspace(3, 1, 1_000_000, dtype=dtype)
    # NumPy reports the memory of the arrays it makes to tracemalloc; a copy of either argument
    # would show as megabytes, the result being the library's own vector.
    tracemalloc.start()
    stirling.path_integral(a, b, dtype=dtype)
    _, peak = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert peak < a.nbytes // 4
