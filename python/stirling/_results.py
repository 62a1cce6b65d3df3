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


class CycleFigures(typing.NamedTuple):
    """
    The thermodynamics of a cycle, as `cycle_figures` computes them, per unit mass.

    A named tuple: it reads by field name, and unpacks in the order below. The scalars are
    NumPy scalars of the dtype that ran; fractions are plain ratios (0.25, not 25 %).

    Attributes
    ----------
    gas : str or None
        The name of the gas, None for one given by its figures.
    gamma : float
        Its ratio of specific heats.
    r : numpy.floating
        Its gas constant as used, in kJ/(kg K).
    cv : numpy.floating
        c_v = r / (gamma - 1), in kJ/(kg K).
    work : numpy.floating
        W, the integral of p dv around the path, in kJ/kg.
    heat_in : numpy.floating
        Q_in, the integral of the positive part of dq = c_v dT + p dv, in kJ/kg; without a
        regenerator model it includes the heat a regenerator would give back.
    heat_out : numpy.floating
        Q_out, the integral of the negative part, in kJ/kg (positive).
    first_law_residual : numpy.floating
        (Q_in - Q_out) - W, in kJ/kg: rounding alone on a closed path.
    efficiency : numpy.floating
        W / Q_in.
    t_min, t_max : numpy.floating
        The extreme temperatures of the states, in K.
    carnot_efficiency : numpy.floating
        1 - t_min / t_max.
    v_min, v_max : numpy.floating
        The extreme specific volumes, in m^3/kg.
    ideal_work : numpy.floating
        The ideal Stirling cycle's work between the same extremes,
        r (t_max - t_min) ln(v_max / v_min), in kJ/kg.
    ideal_heat_in : numpy.floating
        Its heat in without regeneration, r t_max ln(v_max / v_min) + c_v (t_max - t_min),
        in kJ/kg.
    ideal_efficiency : numpy.floating
        Its efficiency without regeneration, ideal_work / ideal_heat_in; with perfect
        regeneration it is Carnot's.
    work_ratio : numpy.floating
        W / ideal_work.
    mean_effective_pressure : numpy.floating
        W / (v_max - v_min), in kPa.
    mean_pressure : numpy.floating
        The integral of p over the state index over N - 1, in kPa.
    t_ds : numpy.floating
        The integral of T ds around the path, in kJ/kg.
    t_ds_residual : numpy.floating
        t_ds - W, in kJ/kg: rounding alone.
    entropy : numpy.ndarray
        s = c_v ln(t / t[0]) - r ln(rho / rho[0]) of every state, in kJ/(kg K).
    heat_in_stretches : numpy.ndarray of float64, shape (M, 2)
        The stretches (from, to) of the state index k = 0, ..., N-1 where heat goes in.

    See Also
    --------
    cycle_figures : The routine that returns it.

    Examples
    --------
    >>> import stirling
    >>> f = stirling.cycle_figures([600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4])
    >>> print(f.gas, f.work == f.work.dtype.type(f.heat_in - f.heat_out - f.first_law_residual))
    air True
    """

    gas: typing.Optional[str]
    gamma: float
    r: np.floating
    cv: np.floating
    work: np.floating
    heat_in: np.floating
    heat_out: np.floating
    first_law_residual: np.floating
    efficiency: np.floating
    t_min: np.floating
    t_max: np.floating
    carnot_efficiency: np.floating
    v_min: np.floating
    v_max: np.floating
    ideal_work: np.floating
    ideal_heat_in: np.floating
    ideal_efficiency: np.floating
    work_ratio: np.floating
    mean_effective_pressure: np.floating
    mean_pressure: np.floating
    t_ds: np.floating
    t_ds_residual: np.floating
    entropy: np.ndarray
    heat_in_stretches: np.ndarray
