"""A user's typed code, which mypy checks against the package's stub: each call's type as an
editor shows it. It is checked, never run."""
from pathlib import Path
from typing import Any, assert_type

import numpy as np
import numpy.typing as npt

import stirling

t = np.array([600.0, 700.0, 800.0, 650.0, 600.0])
rho = [7.4, 8.1, 9.3, 8.0, 7.4]

assert_type(stirling.path_integral(t, rho), npt.NDArray[np.float64])
assert_type(stirling.path_integral(t, rho, dtype=np.float64), npt.NDArray[np.float64])
assert_type(stirling.path_integral(t, rho, dtype=np.float32), npt.NDArray[np.float32])
assert_type(stirling.pressure(t, rho, dtype="float32"), npt.NDArray[np.float32])
assert_type(stirling.spline_derivative(t, rho, check_finite=False), npt.NDArray[np.float64])
assert_type(stirling.spline_integral(t, rho, dtype=np.dtype(np.float32)),
            npt.NDArray[np.float32])
chosen: npt.DTypeLike = "float32"
assert_type(stirling.spline_integral(t, rho, dtype=chosen), npt.NDArray[np.floating[Any]])

table = stirling.read_table(Path("stirling.dat"))
assert_type(table, stirling.Table)
assert_type(table.t, npt.NDArray[np.float32])
assert_type(table.notices, list[str])
t32, rho32, notices = stirling.read_table("stirling.dat")
assert_type(t32, npt.NDArray[np.float32])

result = stirling.study(t32, rho32, check_finite=False)
assert_type(result.work, np.float32)
assert_type(result.shifts, npt.NDArray[np.int64])
assert_type(result.shift_work, npt.NDArray[np.float32])
assert_type(stirling.__version__, str)
