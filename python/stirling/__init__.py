"""
The work of a closed gas cycle, on NumPy arrays.

The ideal-gas law for air, the slopes and running integral of the not-a-knot cubic spline,
and the running path integral of a db over the sample index, in float64 by default or, with
``dtype=numpy.float32``, in the exact 32-bit arithmetic of the programs stirling and
stirling-plot; and the programs' own table reader and study, whose figures are those of the
report to the last bit.

See Also
--------
path_integral : The work along a path of states.
study : The figures of the programs' report.

Examples
--------
>>> import stirling
>>> print(stirling.path_integral([1.0, 2.0, 3.0, 4.0], [0.0, 1.0, 2.0, 3.0]))
[0.  1.5 4.  7.5]
"""

from ._core import __version__
from ._cycle import TableWarning, read_table, study
from ._numerics import path_integral, pressure, spline_derivative, spline_integral
from ._results import StudyResult, Table

__all__ = [
    "StudyResult",
    "Table",
    "TableWarning",
    "path_integral",
    "pressure",
    "read_table",
    "spline_derivative",
    "spline_integral",
    "study",
]

# The public names are documented, shown and pickled as stirling's own.
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name
