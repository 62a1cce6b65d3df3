"""The thermodynamics of a closed cycle from its states: the heat taken in and given out, the
efficiencies against Carnot's and the ideal Stirling cycle's, the mean pressures and the
entropy, for air or another ideal gas."""

import numbers

import numpy as np

from . import _core
from ._results import CycleFigures
from ._validate import real_arrays, run_dtype


def _gas(gas):
    """The name, r and gamma the compiled routine takes for a gas given by name or figures."""
    if isinstance(gas, str):
        return gas, 0.0, 0.0
    try:
        r, gamma = gas
    except (TypeError, ValueError):
        raise TypeError(f"cycle_figures: gas must be a name or a pair (r, gamma), not {gas!r}") \
            from None
    if not all(isinstance(x, numbers.Real) for x in (r, gamma)):
        raise TypeError(f"cycle_figures: gas must be a name or a pair (r, gamma), not {gas!r}")
    return "", float(r), float(gamma)


def cycle_figures(t, rho, gas="air", *, dtype=None, check_finite=True):
    """
    Compute the thermodynamics of a closed cycle of ideal-gas states.

    The heat taken in and given out along the path, the first law and the integral of T ds as
    checks of the work, the efficiency against Carnot's and against the ideal Stirling cycle
    between the same extremes, the mean effective and the mean pressure, and the entropy of
    every state, per unit mass.

    Parameters
    ----------
    t : array_like, shape (N,)
        Temperature of every state, in K; the last state closes the cycle when it repeats the
        first.
    rho : array_like, shape (N,)
        Density of every state, in kg/m^3.
    gas : str or (float, float), optional
        The gas: one of "air" (the default: the gas constant of `pressure`, gamma = 1.4),
        "nitrogen", "helium", "hydrogen", "argon"; or a pair (r, gamma) of its gas constant in
        kJ/(kg K) and its ratio of specific heats.
    dtype : {None, numpy.float64, numpy.float32}, optional
        The width that runs. float64 (the default, also for float32 input) runs the 64-bit
        routine; float32 rounds the inputs to float32 once and runs the 32-bit routine, the
        arithmetic of the program stirling's ``--cycle`` table.
    check_finite : bool, optional
        Whether to check that the inputs hold only finite numbers (default True). With False,
        NaN and infinity run as the library runs them and flow on into the result.

    Returns
    -------
    CycleFigures
        A named result of every figure: ``heat_in`` and ``heat_out`` (kJ/kg),
        ``efficiency``, ``carnot_efficiency``, ``ideal_work`` and the other figures of the
        ideal Stirling cycle, ``mean_effective_pressure`` and ``mean_pressure`` (kPa), the
        residuals of the two checks, ``entropy`` (kJ/(kg K), one value a state) and
        ``heat_in_stretches``, the stretches of the state index where heat goes in. The
        scalars are NumPy scalars of the dtype that ran.

    Raises
    ------
    TypeError
        An argument does not hold real numbers, `gas` is neither a name nor a pair of
        numbers, or `dtype` is not a data type.
    ValueError
        An argument is not one-dimensional, the two differ in length, they hold fewer than 2
        states, a value is not finite (unless `check_finite` is False), `dtype` is neither
        float32 nor float64, no gas has that name, or r is not positive or gamma not above 1.

    See Also
    --------
    study : The work and the phase-shift scan, as the program stirling reports them.
    pressure : The pressure of every state.

    Notes
    -----
    Along the path the heat is dq = c_v dT + p dv with c_v = r / (gamma - 1), for an ideal gas
    of constant specific heats and without a regenerator model: the heat in includes what a
    regenerator would give back to the gas. The integrand follows the not-a-knot splines over
    the state index that give the work: on each interval c_v times the derivative of the spline
    of t plus the work's own integrand, a cubic, split at its roots and integrated exactly.
    The heat in and out are the integrals of its positive and negative parts; their difference
    is the work to rounding on a closed path (``first_law_residual``), and so is the integral of
    T ds (``t_ds_residual``). The efficiency is W / Q_in, Carnot's 1 - T_min / T_max; the ideal
    Stirling cycle between the same temperature and volume extremes does the work
    r (T_max - T_min) ln(v_max / v_min) and takes in r T_max ln(v_max / v_min) +
    c_v (T_max - T_min) without regeneration. The mean effective pressure is
    W / (v_max - v_min), the mean pressure the integral of p over the index over N - 1. The
    entropy is s = c_v ln(t / t[0]) - r ln(rho / rho[0]), relative to the first state.

    Examples
    --------
    >>> import stirling
    >>> f = stirling.cycle_figures([600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4])
    >>> print(f.t_max, f.carnot_efficiency, abs(f.first_law_residual) < 1e-12)
    800.0 0.25 True
    >>> helium = stirling.cycle_figures([600, 700, 800, 650, 600], [7.4, 8.1, 9.3, 8.0, 7.4],
    ...                                 gas="helium")
    >>> print(round(float(helium.r), 4), helium.gas)
    2.0773 helium
    """
    width = run_dtype("cycle_figures", dtype)
    name, r, gamma = _gas(gas)
    t_run, rho_run = real_arrays("cycle_figures", width, check_finite, t=t, rho=rho)
    if len(t_run) < 2:
        raise ValueError(f"cycle_figures: {len(t_run)} states, at least 2 are needed")
    scalars, entropy, heat_in_stretches = _core.cycle_figures(t_run, rho_run, name, r, gamma)
    if name:
        gamma = next(g for known, _, g in _core.gases if known == name)
    figures = {key: width.type(value) for key, value in scalars.items()}
    return CycleFigures(gas=name or None, gamma=gamma, **figures, entropy=entropy,
                        heat_in_stretches=heat_in_stretches)
