// Knot slopes and running integral of the not-a-knot cubic spline through tabulated points.
#pragma once

#include <span>
#include <vector>

#include <stirling/export.hpp>
#include <stirling/wide_arguments.hpp>

namespace stirling::splines {

// Slopes s(k) at the knots x(k) of the cubic spline through (x(k), f(k)), k = 0..n-1, with the
// not-a-knot end conditions (third derivative continuous at x(1) and x(n-2)). n is the length
// of x; f must hold at least n values (std::invalid_argument otherwise). The abscissae must be
// distinct but need not increase; coincident ones give infinities or NaNs, returned as values.
// Fewer than four points cannot carry a not-a-knot cubic, so: 0 points give an empty result,
// 1 point the slope 0, 2 points the slope of the straight line at both ends, 3 points the
// slopes of the parabola through them.
STIRLING_API std::vector<float> spline_derivative(std::span<const float> x,
                                                  std::span<const float> f);

// Running integral q(k) of the same spline from x(0) to x(k); q(0) = 0. Same arguments and
// limits as spline_derivative (for 2 and 3 points, the integral of the line or parabola).
STIRLING_API std::vector<float> spline_integral(std::span<const float> x, std::span<const float> f);

// The same routines on 64-bit data: the same algorithm and order of operations, with every
// array of the stored width (x, f, the slopes, the integral) held in 64 bits and the constants
// 1/2 and 1/12 at their nearest doubles, so that nothing is rounded to 32 bits; but the
// running integral forms each interval's integral first and adds it to a compensated sum, so
// that its error does not grow with the number of points.
namespace wide {
STIRLING_API std::vector<double> spline_derivative(std::span<const double> x,
                                                   std::span<const double> f);
STIRLING_API std::vector<double> spline_integral(std::span<const double> x,
                                                 std::span<const double> f);
}  // namespace wide

// spline_derivative(x, f) and spline_integral(x, f) on arrays of doubles (a std::vector<double>,
// a std::span<const double>, ...) call the 64-bit routines. They are templates so that a call
// that could mean either width, such as one with braced empty lists, keeps its 32-bit meaning.
template <class X, class F>
requires wide_arguments<X, F> std::vector<double> spline_derivative(const X& x, const F& f) {
  return wide::spline_derivative(std::span<const double>(x), std::span<const double>(f));
}
template <class X, class F>
requires wide_arguments<X, F> std::vector<double> spline_integral(const X& x, const F& f) {
  return wide::spline_integral(std::span<const double>(x), std::span<const double>(f));
}

}  // namespace stirling::splines
