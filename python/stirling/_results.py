"""The named results of the package: each a NamedTuple, so that a result unpacks as a tuple and
reads by field name, as SciPy's result objects do."""

from typing import NamedTuple

import numpy as np


class Table(NamedTuple):
    """The states of a cycle as `read_table` reads them from a table.

    Attributes
    ----------
    t : numpy.ndarray of float32
        Temperature of every state, in K.
    rho : numpy.ndarray of float32
        Density of every state, in kg/m^3.
    notices : list of str
        The notices the programs print about the table, also issued as `TableWarning`.
    """

    t: np.ndarray
    rho: np.ndarray
    notices: list


class StudyResult(NamedTuple):
    """The figures of a study, as `study` computes them.

    Attributes
    ----------
    work : numpy.float32
        Specific work of the cycle, in kJ/kg.
    shifts : numpy.ndarray of int64
        The phase shifts of the scan, -5, ..., 5 states.
    shift_work : numpy.ndarray of float32
        The work with the temperature profile rotated by each shift, in kJ/kg.
    """

    work: np.float32
    shifts: np.ndarray
    shift_work: np.ndarray
