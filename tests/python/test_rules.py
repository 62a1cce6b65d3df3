"""The rules a SciPy user expects of every routine, over tables of cases: the dtype that runs
for every kind of input and the values against the independent model (tests/reference), views
against contiguous copies, the errors for shapes, lengths and non-finite values, the GIL
released while a long call of each width runs, the reader's errors, and the named result of
study against every golden report."""
import errno
import sys
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import stirling

TESTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "reference"))
import cycle_reference  # noqa: E402  (the model, pure Python, written from the rounding rules)

ROUTINES = {
    "path_integral": (stirling.path_integral, ("a", "b")),
    "pressure": (stirling.pressure, ("t", "rho")),
    "spline_derivative": (stirling.spline_derivative, ("x", "f")),
    "spline_integral": (stirling.spline_integral, ("x", "f")),
}


def model(name, width, first, second):
    """The model's result for the values rounded to width, as an array of width."""
    cycle_reference.wide = width == np.float64
    try:
        values = getattr(cycle_reference, name)([float(v) for v in first.astype(width)],
                                                [float(v) for v in second.astype(width)])
    finally:
        cycle_reference.wide = False
    return np.array(values, dtype=width)


def bits(values):
    """The bytes of an array with every NaN the same NaN: the model's NaN has no sign."""
    return np.where(np.isnan(values), np.nan, values).astype(values.dtype).tobytes()


# Every kind of real input, in both byte orders where the width has two.
INPUT_DTYPES = ["?", "i1", "u1", "<i2", ">i2", "<u2", "<i4", ">i4", "<u4", "<i8", ">i8", "<u8",
                ">u8", "<f2", ">f2", "<f4", ">f4", "<f8", ">f8"]


def data(name, dtype, n=9, seed=0):
    """Inputs of a routine that every dtype holds exactly or nearly (booleans: 0 and 1), with
    distinct knots for the splines and a positive density for the pressure."""
    gen = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "b":
        first, second = np.arange(n) % 2, (np.arange(n) // 2) % 2
    else:
        first = np.arange(n) * 3 + gen.integers(0, 3, n)
        second = gen.integers(1, 100, n)
    return first.astype(dtype), second.astype(dtype)


@pytest.mark.parametrize("name", ROUTINES)
@pytest.mark.parametrize("dtype", INPUT_DTYPES)
def test_every_real_dtype_runs_float64_unless_float32_is_asked(name, dtype):
    routine = ROUTINES[name][0]
    first, second = data(name, dtype)
    for asked, width in [(None, np.float64), (np.float64, np.float64), ("float32", np.float32),
                         (np.dtype(">f4"), np.float32)]:
        got = routine(first, second, dtype=asked, check_finite=False)
        assert got.dtype == np.dtype(width), (asked, got.dtype)
        assert bits(got) == bits(model(name, width, first, second)), asked


@pytest.mark.parametrize("name", ROUTINES)
def test_mixed_inputs_promote_as_numpy_does(name):
    routine = ROUTINES[name][0]
    first, second = data(name, np.float64)
    for a, b in [(first.astype(np.int64), second.astype(np.float32)),
                 (first.tolist(), second.astype(np.float32)),
                 (first.astype(">f4"), second.astype("<f4")),
                 (first.astype(np.float16), second.astype(np.uint8))]:
        got = routine(a, b)
        assert got.dtype == np.float64
        expected = model(name, np.float64, np.asarray(a, np.float64), np.asarray(b, np.float64))
        assert got.tobytes() == expected.tobytes()


@pytest.mark.parametrize("name", ROUTINES)
@pytest.mark.parametrize("width", [np.float32, np.float64])
def test_strided_and_reversed_views_give_the_bits_of_contiguous_copies(name, width):
    routine = ROUTINES[name][0]
    gen = np.random.default_rng(3)
    base = gen.uniform(1, 100, (3, 301)).astype(width)
    for a, b in [(base[0, ::3], base[1, ::3]), (base[0, ::-1], base[2, ::-1]),
                 (base[:, 7], base[::-1, 9]), (np.sort(base[0])[-2::-2], base[1, 1::2])]:
        assert routine(a, b, dtype=width).tobytes() == \
            routine(a.copy(), b.copy(), dtype=width).tobytes()


@pytest.mark.parametrize("name", ROUTINES)
def test_shapes_and_lengths_are_value_errors_naming_the_argument(name):
    routine, (first, second) = ROUTINES[name]
    ok = np.arange(1.0, 6.0)
    cases = [
        ((np.float64(2), ok), f"^{name}: {first} must be one-dimensional, not 0-dimensional "
                              r"\(shape \(\)\)$"),
        ((ok, np.ones((5, 1))), f"^{name}: {second} must be one-dimensional, not 2-dimensional "
                                r"\(shape \(5, 1\)\)$"),
        ((ok, ok[:4]), f"^{name}: {first} and {second} must have the same length, not 5 and 4$"),
        ((ok[:4], np.arange(10.0)), f"^{name}: {first} and {second} must have the same length, "
                                    "not 4 and 10$"),
    ]
    for arguments, message in cases:
        for dtype in (None, np.float32):
            with pytest.raises(ValueError, match=message):
                routine(*arguments, dtype=dtype)


@pytest.mark.parametrize("name", ROUTINES)
def test_non_finite_values_are_value_errors_unless_check_finite_is_false(name):
    routine, names = ROUTINES[name]
    for bad in (np.nan, np.inf, -np.inf):
        for which in (0, 1):
            arguments = [np.arange(1.0, 6.0), np.arange(2.0, 7.0)]
            arguments[which][3] = bad
            for dtype in (np.float64, np.float32):
                with pytest.raises(ValueError, match=rf"^{name}: {names[which]}\[3\] is "
                                                     f"{str(bad)} as {np.dtype(dtype)}:"):
                    routine(*arguments, dtype=dtype)
                # Let through, they run as the library runs them and flow into the result.
                got = routine(*arguments, dtype=dtype, check_finite=False)
                assert not np.isfinite(got).all()
    # A finite float64 beyond the range of float32 is infinite in the routine that runs.
    with pytest.raises(ValueError, match=rf"\[1\] is inf as float32"):
        routine([1.0, 1e39, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0], dtype=np.float32)


@pytest.mark.parametrize("name", ROUTINES)
def test_complex_object_and_string_arrays_and_bad_dtypes_are_type_errors(name):
    routine, (first, second) = ROUTINES[name]
    ok = np.arange(4.0)
    for a, b, which in [(ok.astype(complex), ok, first), (ok, ok.astype(object), second),
                        ("abcd", ok, first), (ok, ["1", "2", "3", "4"], second)]:
        with pytest.raises(TypeError, match=f"^{name}: {which} must hold real numbers"):
            routine(a, b)
    with pytest.raises(TypeError, match="is not a NumPy data type"):
        routine(ok, ok, dtype="no such type")
    for dtype in (np.int32, np.float16, np.longdouble, np.complex128):
        with pytest.raises(ValueError, match="dtype must be float32 or float64"):
            routine(ok, ok, dtype=dtype)


def long_calls():
    """A long call of every routine in each width, on arrays that need no conversion."""
    n = 3_000_000
    for width in (np.float32, np.float64):
        a = np.linspace(1, 2, n, dtype=width)
        b = np.linspace(3, 5, n, dtype=width)
        for name, (routine, _) in ROUTINES.items():
            yield f"{name}-{np.dtype(width)}", lambda r=routine, a=a, b=b, w=width: r(
                a, b, dtype=w, check_finite=False)
    t = np.linspace(300, 600, n, dtype=np.float32)
    yield "study-float32", lambda: stirling.study(t, t / 100, check_finite=False)


def main_thread_ran_during(call):
    """Whether the main thread ran before call, in another thread, had ended.

    With a switch interval far longer than the test, a thread that waits for the GIL gets it
    only when the holder lets it go: the main thread wakes before the call has ended only if
    the call released the GIL. It may still wake too late, on a busy machine, when the call
    has ended and taken the GIL back: False is then a miss, never a false True."""
    entered, done = threading.Event(), threading.Event()

    def worker():
        entered.set()
        call()
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        entered.wait()
        ran = not done.is_set()
    finally:
        sys.setswitchinterval(interval)
    thread.join()
    return ran


@pytest.mark.parametrize("call", [c for _, c in long_calls()], ids=[i for i, _ in long_calls()])
def test_another_thread_runs_while_a_long_call_runs(call):
    # A call that holds the GIL fails every try; one that releases it passes the first try
    # unless the machine is too busy to wake the main thread in time, which a loaded machine
    # (a mutation run, a parallel build) did for ten tries in a row: fifty make that a verdict.
    assert any(main_thread_ran_during(call) for _ in range(50))


def test_read_table_takes_paths_and_raises_oserrors_with_errno_and_filename(tmp_path):
    table = tmp_path / "cycle.dat"
    table.write_text("600 7.4\n700 8.1\n800 9.3\n650 8.0\n600 7.4\n")
    for path in (table, str(table), bytes(table)):
        t, rho, notices = stirling.read_table(path)
        assert t.tolist() == [600, 700, 800, 650, 600] and notices == []
    for path, error, code in [(tmp_path / "missing.dat", FileNotFoundError, errno.ENOENT),
                              (str(tmp_path / "missing.dat"), FileNotFoundError, errno.ENOENT),
                              (bytes(tmp_path / "missing.dat"), FileNotFoundError, errno.ENOENT),
                              (tmp_path, IsADirectoryError, errno.EISDIR),
                              (table / "below_a_file", NotADirectoryError, errno.ENOTDIR)]:
        with pytest.raises(error) as raised:
            stirling.read_table(path)
        assert raised.value.errno == code
        # As open() reports it: the path's text (bytes kept as bytes).
        expected = path if isinstance(path, (str, bytes)) else str(path)
        assert raised.value.filename == expected


def test_read_table_notices_are_warnings_of_the_modules_class_and_returned(tmp_path):
    table = tmp_path / "open.dat"
    table.write_text("600 7.4\n700 8.1\n800 9.3\n650 8.0\n")
    with pytest.warns(stirling.TableWarning) as caught:
        result = stirling.read_table(table)
    assert issubclass(stirling.TableWarning, UserWarning)
    assert [str(w.message) for w in caught] == result.notices == [
        f"{table}: the last row (line 4) does not repeat the first: the path is open, and its "
        "work is the work along it"]
    assert caught[0].filename == __file__
    assert tuple(result) == (result.t, result.rho, result.notices)


def report_figures(report):
    """The work and the W of every shift line as the report prints them: nine significant
    digits, which give back the exact float32."""
    lines = report.read_text().splitlines()
    work = np.float32(lines[0].split("=")[1])
    shifts = [int(line.split()[2]) for line in lines if line.startswith(" n =")]
    shift_work = [np.float32(line.split("=")[2]) for line in lines if line.startswith(" n =")]
    return work, np.array(shifts), np.array(shift_work, np.float32)


@pytest.mark.parametrize("table", sorted((TESTS / "golden").glob("*.dat")), ids=lambda p: p.stem)
def test_study_gives_the_named_figures_of_every_golden_report(table):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", stirling.TableWarning)
        t, rho, _ = stirling.read_table(table)
    work, shifts, shift_work = report_figures(table.with_suffix(".report"))
    for given in (t, rho), (t.astype(np.float64), rho.astype(np.float64)), (list(t), list(rho)):
        result = stirling.study(*given, check_finite=False)
        assert isinstance(result, stirling.StudyResult)
        assert type(result.work) is np.float32 and result.work.tobytes() == work.tobytes()
        assert result.shifts.dtype == np.int64 and result.shifts.tolist() == shifts.tolist()
        assert result.shift_work.dtype == np.float32
        assert result.shift_work.tobytes() == shift_work.tobytes()
        assert tuple(result) == (result.work, result.shifts, result.shift_work)


@pytest.mark.parametrize("t, rho, message", [
    (np.ones(3), np.ones(3), "^study: 3 states, at least 4 are needed$"),
    (np.ones(2), np.ones(2), "^study: 2 states, at least 4 are needed$"),
    (np.ones(5), np.ones(6), "^study: t and rho must have the same length, not 5 and 6$"),
    (np.ones((5, 2)), np.ones(5), "^study: t must be one-dimensional"),
    ([1, 2, np.nan, 4, 1], np.ones(5), r"^study: t\[2\] is nan as float32"),
    (np.ones(5), [1, 2, 1e40, 4, 1], r"^study: rho\[2\] is inf as float32"),
])
def test_study_refuses_what_the_programs_refuse(t, rho, message):
    with pytest.raises(ValueError, match=message):
        stirling.study(t, rho)
