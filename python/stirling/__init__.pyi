# The types of the package stirling: a routine returns float64 unless dtype asks for float32.
import os
from typing import Any, Literal, NamedTuple, overload

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = [
    "CycleFigures",
    "StudyResult",
    "Table",
    "TableWarning",
    "cycle_figures",
    "path_integral",
    "pressure",
    "read_table",
    "spline_derivative",
    "spline_integral",
    "study",
]

_Float32 = type[np.float32] | np.dtype[np.float32] | Literal["float32", "f4"]
# mypy takes type[np.float32] and type[np.float64] for overlapping, as if a class could derive
# from both: the first overload of each routine says it does not ("ignore[misc]").
_Float64 = type[np.float64] | np.dtype[np.float64] | Literal["float64", "f8"] | None

class Table(NamedTuple):
    t: npt.NDArray[np.float32]
    rho: npt.NDArray[np.float32]
    notices: list[str]

class StudyResult(NamedTuple):
    work: np.float32
    shifts: npt.NDArray[np.int64]
    shift_work: npt.NDArray[np.float32]

class CycleFigures(NamedTuple):
    gas: str | None
    gamma: float
    r: np.floating[Any]
    cv: np.floating[Any]
    work: np.floating[Any]
    heat_in: np.floating[Any]
    heat_out: np.floating[Any]
    first_law_residual: np.floating[Any]
    efficiency: np.floating[Any]
    t_min: np.floating[Any]
    t_max: np.floating[Any]
    carnot_efficiency: np.floating[Any]
    v_min: np.floating[Any]
    v_max: np.floating[Any]
    ideal_work: np.floating[Any]
    ideal_heat_in: np.floating[Any]
    ideal_efficiency: np.floating[Any]
    work_ratio: np.floating[Any]
    mean_effective_pressure: np.floating[Any]
    mean_pressure: np.floating[Any]
    t_ds: np.floating[Any]
    t_ds_residual: np.floating[Any]
    entropy: npt.NDArray[np.floating[Any]]
    heat_in_stretches: npt.NDArray[np.float64]

class TableWarning(UserWarning): ...

@overload
def path_integral(  # type: ignore[misc]
    a: npt.ArrayLike, b: npt.ArrayLike, *, dtype: _Float64 = ..., check_finite: bool = ...
) -> npt.NDArray[np.float64]: ...
@overload
def path_integral(
    a: npt.ArrayLike, b: npt.ArrayLike, *, dtype: _Float32, check_finite: bool = ...
) -> npt.NDArray[np.float32]: ...
@overload
def path_integral(
    a: npt.ArrayLike, b: npt.ArrayLike, *, dtype: npt.DTypeLike, check_finite: bool = ...
) -> npt.NDArray[np.floating[Any]]: ...
@overload
def pressure(  # type: ignore[misc]
    t: npt.ArrayLike, rho: npt.ArrayLike, *, dtype: _Float64 = ..., check_finite: bool = ...
) -> npt.NDArray[np.float64]: ...
@overload
def pressure(
    t: npt.ArrayLike, rho: npt.ArrayLike, *, dtype: _Float32, check_finite: bool = ...
) -> npt.NDArray[np.float32]: ...
@overload
def pressure(
    t: npt.ArrayLike, rho: npt.ArrayLike, *, dtype: npt.DTypeLike, check_finite: bool = ...
) -> npt.NDArray[np.floating[Any]]: ...
@overload
def spline_derivative(  # type: ignore[misc]
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: _Float64 = ..., check_finite: bool = ...
) -> npt.NDArray[np.float64]: ...
@overload
def spline_derivative(
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: _Float32, check_finite: bool = ...
) -> npt.NDArray[np.float32]: ...
@overload
def spline_derivative(
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: npt.DTypeLike, check_finite: bool = ...
) -> npt.NDArray[np.floating[Any]]: ...
@overload
def spline_integral(  # type: ignore[misc]
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: _Float64 = ..., check_finite: bool = ...
) -> npt.NDArray[np.float64]: ...
@overload
def spline_integral(
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: _Float32, check_finite: bool = ...
) -> npt.NDArray[np.float32]: ...
@overload
def spline_integral(
    x: npt.ArrayLike, f: npt.ArrayLike, *, dtype: npt.DTypeLike, check_finite: bool = ...
) -> npt.NDArray[np.floating[Any]]: ...
def read_table(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> Table: ...
def cycle_figures(
    t: npt.ArrayLike,
    rho: npt.ArrayLike,
    gas: str | tuple[float, float] = ...,
    *,
    dtype: npt.DTypeLike = ...,
    check_finite: bool = ...,
) -> CycleFigures: ...
def study(t: npt.ArrayLike, rho: npt.ArrayLike, *, check_finite: bool = ...) -> StudyResult: ...
