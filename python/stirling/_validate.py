"""The checks every routine of the package makes of its arguments, in one place: what an
argument may be, the dtype it runs in, and the errors that say why not, worded alike for every
routine as SciPy words its own."""

import numpy as np

from . import _core

# Array kinds that are real numbers: booleans, signed and unsigned integers, floats.
_REAL_KINDS = "biuf"


def run_dtype(routine, dtype):
    """The dtype a routine runs in: float64 unless float32 is asked for.

    Parameters
    ----------
    routine : str
        The routine's name, which begins every message.
    dtype : data-type or None
        What the caller asked for; None means float64.

    Returns
    -------
    numpy.dtype
        float32 or float64, in the machine's byte order.
    """
    if dtype is None:
        return np.dtype(np.float64)
    try:
        asked = np.dtype(dtype)
    except TypeError:
        raise TypeError(f"{routine}: dtype={dtype!r} is not a NumPy data type") from None
    if asked.kind != "f" or asked.itemsize not in (4, 8):
        raise ValueError(f"{routine}: dtype must be float32 or float64, not {asked}")
    return np.dtype(f"f{asked.itemsize}")


def real_arrays(routine, dtype, check_finite, **arguments):
    """The arguments as one-dimensional contiguous arrays of one dtype and one length.

    An argument that is already such an array is returned as it is, not copied; any other is
    converted (NumPy's rounding, once, to the dtype that runs).

    Parameters
    ----------
    routine : str
        The routine's name, which begins every message.
    dtype : numpy.dtype
        The dtype that runs, from `run_dtype`.
    check_finite : bool
        Whether a NaN or an infinity among the converted values is an error.
    **arguments : array_like
        The arguments by name, in the routine's order.

    Returns
    -------
    list of numpy.ndarray
        The converted arguments, in the order given.

    Raises
    ------
    TypeError
        An argument does not hold real numbers.
    ValueError
        An argument is not one-dimensional, the lengths differ, or (with `check_finite`) a
        value is not finite.
    """
    given = {}
    for name, value in arguments.items():
        array = np.asarray(value)
        if array.dtype.kind not in _REAL_KINDS:
            raise TypeError(f"{routine}: {name} must hold real numbers, not {array.dtype}")
        if array.ndim != 1:
            raise ValueError(f"{routine}: {name} must be one-dimensional, not "
                             f"{array.ndim}-dimensional (shape {array.shape})")
        given[name] = array
    names = list(given)
    first = names[0]
    for name in names[1:]:
        if len(given[name]) != len(given[first]):
            raise ValueError(f"{routine}: {first} and {name} must have the same length, not "
                             f"{len(given[first])} and {len(given[name])}")
    # A value beyond the range of float32 rounds to infinity, as the programs store it.
    with np.errstate(over="ignore"):
        arrays = [np.ascontiguousarray(array, dtype=dtype) for array in given.values()]
    if check_finite:
        for name, array in zip(names, arrays):
            k = _core.first_non_finite(array)
            if k >= 0:
                raise ValueError(f"{routine}: {name}[{k}] is {array[k]} as {dtype}: the values "
                                 "must be finite (check_finite=False lets NaN and infinity run)")
    return arrays
