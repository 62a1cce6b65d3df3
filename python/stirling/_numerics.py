"""The numerical routines on NumPy arrays: the ideal-gas law for air, the slopes and running
integral of the not-a-knot cubic spline, and the running path integral. Each promotes and
checks its arguments in `_validate`, then runs the compiled routine of the dtype asked for."""

from . import _core
from ._validate import real_arrays, run_dtype

# The paragraphs every routine's documentation shares, filled in by `_shared_doc`.
_SHARED_DOC = {
    "keywords": """\
dtype : {None, numpy.float64, numpy.float32}, optional
    The width that runs. float64 (the default, also for float32 input) runs the 64-bit
    routine; float32 rounds the inputs to float32 once and runs the 32-bit routine, the
    arithmetic of the programs' reports.
check_finite : bool, optional
    Whether to check that the inputs hold only finite numbers (default True). With False,
    NaN and infinity run as the library runs them and flow on into the result.""",
    "returns_dtype": "The dtype that ran: float64, or float32 when asked for.",
    "raises": """\
TypeError
    An argument does not hold real numbers (complex, string or object arrays), or `dtype` is
    not a data type.
ValueError
    An argument is not one-dimensional, the two differ in length, a value is not finite
    (unless `check_finite` is False), or `dtype` is neither float32 nor float64.""",
    "widths": """\
The inputs may be of any real dtype, boolean, integer or floating, in either byte order:
they are converted to the dtype that runs as NumPy converts, each value rounded once; long
double is rounded to float64. A contiguous array already of that dtype is used in place,
without a copy, and the computation runs without the GIL, so that other threads go on.

The 32-bit routine stores every value (inputs, intermediate arrays, result) in 32 bits and
computes on values widened to 64 bits, rounding only where a value is stored, in a fixed order
of operations: it gives the programs' figures to the last bit. The 64-bit routine is the same
algorithm with every stored value 64-bit.""",
}


def _shared_doc(function):
    """Fills the shared paragraphs into a routine's docstring (absent under ``python -OO``)."""
    if function.__doc__ is not None:
        indented = {key: "\n".join(("    " + line if line and k else line)
                                   for k, line in enumerate(text.split("\n")))
                    for key, text in _SHARED_DOC.items()}
        function.__doc__ = function.__doc__.format(**indented)
    return function


def _run(routine, compiled, dtype, check_finite, **arguments):
    """The compiled routine on the arguments, promoted and checked."""
    width = run_dtype(routine, dtype)
    return compiled(*real_arrays(routine, width, check_finite, **arguments))


@_shared_doc
def path_integral(a, b, *, dtype=None, check_finite=True):
    """
    Compute the running integral of a db along a path of samples.

    The samples (a[k], b[k]), k = 0, ..., N-1, are parametrised by their index, so that
    neither a nor b need be monotonic; element k of the result is the integral of a db from
    sample 0 to sample k.

    Parameters
    ----------
    a : array_like, shape (N,)
        The integrand at every sample.
    b : array_like, shape (N,)
        The variable of integration at every sample.
    {keywords}

    Returns
    -------
    numpy.ndarray, shape (N,)
        The running integral; element 0 is 0. On a closed path the last element is the signed
        area enclosed in the (b, a) plane, positive when the path runs clockwise.
        {returns_dtype}

    Raises
    ------
    {raises}

    See Also
    --------
    spline_derivative : The slopes db/dk on the index.
    spline_integral : The running integral of a spline.

    Notes
    -----
    The result is that of ``spline_integral(k, a * spline_derivative(k, b))`` on the index
    ``k = 0, 1, ..., N-1``, held exactly for every N: the slopes of b come from the not-a-knot
    cubic spline on the index, the integrand a db/dk is formed at every sample, and its
    not-a-knot spline is integrated from sample to sample. 2 and 3 samples integrate a line
    and a parabola.

    {widths}

    Examples
    --------
    The area of an ellipse of half-axes 50 and 0.5, 25 pi, from 1001 samples:

    >>> import numpy as np
    >>> import stirling
    >>> theta = np.linspace(0, 2 * np.pi, 1001)
    >>> w = stirling.path_integral(150 - 50 * np.sin(theta), 1.5 + 0.5 * np.cos(theta))
    >>> print(w.dtype, round(float(w[-1]), 6), round(25 * np.pi, 6))
    float64 78.539816 78.539816
    """
    return _run("path_integral", _core.path_integral, dtype, check_finite, a=a, b=b)


@_shared_doc
def pressure(t, rho, *, dtype=None, check_finite=True):
    """
    Compute the pressure of every state by the ideal-gas law for air.

    The gas is air taken as an ideal gas, p = rho R t, at the width that runs.

    Parameters
    ----------
    t : array_like, shape (N,)
        Temperature of every state, in K.
    rho : array_like, shape (N,)
        Density of every state, in kg/m^3.
    {keywords}

    Returns
    -------
    numpy.ndarray, shape (N,)
        The pressure ``(rho t) R`` of every state, in kPa, with R = 0.286 kJ/(kg K) at the
        width that runs. {returns_dtype}

    Raises
    ------
    {raises}

    See Also
    --------
    path_integral : The work, the integral of p dv, from the pressure.

    Notes
    -----
    The gas constant is 0.286 rounded to the width that runs. In float32, rho t is exact in
    64-bit arithmetic and the pressure is rounded once, to float32; in float64, rho t is
    rounded once before the product by R.

    {widths}

    Examples
    --------
    >>> import stirling
    >>> print(stirling.pressure([300, 600], [1.0, 2.5]))
    [ 85.8 429. ]
    """
    return _run("pressure", _core.pressure, dtype, check_finite, t=t, rho=rho)


@_shared_doc
def spline_derivative(x, f, *, dtype=None, check_finite=True):
    """
    Compute the slopes at the knots of the not-a-knot cubic spline through tabulated points.

    The spline interpolates (x[k], f[k]) for k = 0, ..., N-1; its slopes at the knots define
    it, piece by piece, as cubic Hermite polynomials.

    Parameters
    ----------
    x : array_like, shape (N,)
        The knots: distinct, but they need not increase.
    f : array_like, shape (N,)
        The value at every knot.
    {keywords}

    Returns
    -------
    numpy.ndarray, shape (N,)
        The slope of the spline at every knot. {returns_dtype}

    Raises
    ------
    {raises}

    See Also
    --------
    spline_integral : The running integral of the same spline.
    scipy.interpolate.CubicSpline : The same spline with ``bc_type="not-a-knot"``.

    Notes
    -----
    The not-a-knot end conditions make the third derivative continuous at x[1] and x[N-2].
    Fewer than four points cannot carry such a cubic: 1 point gives the slope 0, 2 points the
    slope of the straight line at both ends, 3 points the slopes of the parabola through them;
    no point gives an empty result. Coincident knots give infinities or NaN, returned as
    values.

    {widths}

    Examples
    --------
    A cubic is reproduced, and so are its slopes 3 x^2, to rounding:

    >>> import numpy as np
    >>> import stirling
    >>> x = np.array([0.0, 1.0, 2.0, 3.0, 4.0])
    >>> print(np.round(stirling.spline_derivative(x, x**3), 12))
    [ 0.  3. 12. 27. 48.]
    """
    return _run("spline_derivative", _core.spline_derivative, dtype, check_finite, x=x, f=f)


@_shared_doc
def spline_integral(x, f, *, dtype=None, check_finite=True):
    """
    Compute the running integral of the not-a-knot cubic spline through tabulated points.

    The spline is the one of `spline_derivative`; the integral runs from x[0] to every knot,
    in the direction of the knots, which need not increase.

    Parameters
    ----------
    x : array_like, shape (N,)
        The knots: distinct, but they need not increase.
    f : array_like, shape (N,)
        The value at every knot.
    {keywords}

    Returns
    -------
    numpy.ndarray, shape (N,)
        The integral of the spline from x[0] to every knot; element 0 is 0.
        {returns_dtype}

    Raises
    ------
    {raises}

    See Also
    --------
    spline_derivative : The slopes of the same spline, with its end conditions.
    scipy.interpolate.CubicSpline.antiderivative : The same integral from SciPy's spline.

    Notes
    -----
    The integral from knot to knot is that of the cubic Hermite piece with the spline's
    slopes (see `spline_derivative`), summed in order. 2 and 3 points integrate the line and
    the parabola through them.

    {widths}

    Examples
    --------
    The integral of x^3 from 0, x^4 / 4, to the last bit:

    >>> import numpy as np
    >>> import stirling
    >>> x = np.array([0.0, 1.0, 2.0, 3.0, 4.0])
    >>> print(stirling.spline_integral(x, x**3))
    [ 0.    0.25  4.   20.25 64.  ]
    """
    return _run("spline_integral", _core.spline_integral, dtype, check_finite, x=x, f=f)
