"""The programs' own steps from Python: the table reader and the study, which give the figures
of the report of the program stirling to the last bit."""

import os
import warnings

import numpy as np

from . import _core
from ._results import StudyResult, Table
from ._validate import real_arrays


class TableWarning(UserWarning):
    """
    A notice of the table reader about the table it read.

    Issued by `read_table` for each notice the programs print about a table: values skipped
    after a row (a decimal comma, further columns), reading stopped early, a path that is not
    closed. The same lines are in the result's ``notices``.

    See Also
    --------
    read_table : The reader that issues it.

    Examples
    --------
    Notices can be turned into errors, or silenced, as any warning:

    >>> import warnings
    >>> import stirling
    >>> with warnings.catch_warnings():
    ...     warnings.simplefilter("error", stirling.TableWarning)
    """


def read_table(path):
    """
    Read the states of a cycle from a table, as the programs read ``stirling.dat``.

    The table is read by the programs' own reader: the same rows, the same rounding, the same
    notices and the same messages.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The table: rows of temperature (K) and density (kg/m^3) in free format.

    Returns
    -------
    Table
        A named result: ``t`` and ``rho``, the two columns as float32 arrays, and
        ``notices``, the list of the programs' notices about the table.

    Raises
    ------
    OSError
        The file cannot be opened; the subclass follows ``errno`` (FileNotFoundError,
        PermissionError, IsADirectoryError, ...), and ``.errno`` and ``.filename`` are set.
    ValueError
        The table holds fewer than 4 states, with the programs' message.

    Warns
    -----
    TableWarning
        For each notice about the table, as the programs print it.

    See Also
    --------
    study : The figures of the cycle read.

    Notes
    -----
    Up to 100 rows are read; each number is rounded once, from its decimal text to float32,
    as the programs store it.

    Examples
    --------
    >>> import os, tempfile
    >>> import stirling
    >>> with tempfile.TemporaryDirectory() as folder:
    ...     table = os.path.join(folder, "cycle.dat")
    ...     with open(table, "w") as file:
    ...         _ = file.write("600 7.4\\n700 8.1\\n800 9.3\\n650 8.0\\n600 7.4\\n")
    ...     t, rho, notices = stirling.read_table(table)
    >>> print(t, rho.dtype, notices)
    [600. 700. 800. 650. 600.] float32 []
    """
    filename = os.fsdecode(os.fspath(path))
    try:
        t, rho, notices = _core.read_table(filename)
    except OSError as error:
        # The name as open() reports it: the path's text, bytes kept as bytes.
        error.filename = os.fspath(path)
        raise
    for notice in notices:
        warnings.warn(notice, TableWarning, stacklevel=2)
    return Table(t, rho, notices)


def study(t, rho, *, check_finite=True):
    """
    Compute the figures of the report of the program stirling for a cycle of states.

    The figures are the work of the cycle and its phase-shift scan: the work with the
    temperature profile rotated by -5, ..., 5 states against the density profile.

    Parameters
    ----------
    t : array_like, shape (N,)
        Temperature of every state, in K; the last state closes the cycle when it repeats the
        first.
    rho : array_like, shape (N,)
        Density of every state, in kg/m^3.
    check_finite : bool, optional
        Whether to check that the inputs hold only finite numbers (default True). With False,
        NaN and infinity run as the programs run them.

    Returns
    -------
    StudyResult
        A named result: ``work``, the specific work of the cycle in kJ/kg (numpy.float32);
        ``shifts``, the phase shifts -5, ..., 5 (int64); ``shift_work``, the work with the
        temperature profile rotated by each shift against the density profile (float32).

    Raises
    ------
    TypeError
        An argument does not hold real numbers.
    ValueError
        An argument is not one-dimensional, the two differ in length, they hold fewer than 4
        states, or a value is not finite (unless `check_finite` is False).

    See Also
    --------
    read_table : The states of a table.
    path_integral : The work along any path.

    Notes
    -----
    t and rho are rounded to float32 first, as the programs store them, and every figure is
    computed in the programs' 32-bit arithmetic: the figures are the report's to the last bit,
    whatever the dtype of the input. The rotation by n states runs over the N - 1 distinct
    states, the closing row being the first again.

    Examples
    --------
    >>> import stirling
    >>> result = stirling.study([600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4])
    >>> print(result.work.dtype, result.shifts[0], result.shifts[-1], len(result.shift_work))
    float32 -5 5 11
    """
    t32, rho32 = real_arrays("study", np.dtype(np.float32), check_finite, t=t, rho=rho)
    if len(t32) < _core.minimum_states:
        raise ValueError(f"study: {len(t32)} states, at least {_core.minimum_states} are needed")
    work, shifts, shift_work = _core.study(t32, rho32)
    return StudyResult(np.float32(work), shifts, shift_work)
