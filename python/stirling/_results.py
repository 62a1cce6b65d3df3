"""The named results of the package: each a NamedTuple, so that a result unpacks as a tuple and
reads by field name, as SciPy's result objects do."""

import typing

import numpy as np


class Table(typing.NamedTuple):
    """
    The states of a cycle as `read_table` reads them from a table.

    A named tuple: it unpacks as ``t, rho, notices`` and reads by field name.

    Attributes
    ----------
    t : numpy.ndarray of float32
        Temperature of every state, in K.
    rho : numpy.ndarray of float32
        Density of every state, in kg/m^3.
    notices : list of str
        The notices the programs print about the table, also issued as `TableWarning`.

    See Also
    --------
    read_table : The reader that returns it.

    Examples
    --------
    >>> import stirling
    >>> table = stirling.Table([600.0], [7.4], [])
    >>> print(table.t, table.notices)
    [600.0] []
    """

    t: np.ndarray
    rho: np.ndarray
    notices: list


class StudyResult(typing.NamedTuple):
    """
    The figures of a study, as `study` computes them.

    A named tuple: it unpacks as ``work, shifts, shift_work`` and reads by field name.

    Attributes
    ----------
    work : numpy.float32
        Specific work of the cycle, in kJ/kg.
    shifts : numpy.ndarray of int64
        The phase shifts of the scan, -5, ..., 5 states.
    shift_work : numpy.ndarray of float32
        The work with the temperature profile rotated by each shift, in kJ/kg.

    See Also
    --------
    study : The routine that returns it.

    Examples
    --------
    >>> import stirling
    >>> result = stirling.study([600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4])
    >>> work, shifts, shift_work = result
    >>> print(work == result.work, shifts[5], shift_work[5] == work)
    True 0 True
    """

    work: np.float32
    shifts: np.ndarray
    shift_work: np.ndarray
