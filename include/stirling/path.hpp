// Running line integral along a tabulated path.
#pragma once

#include <span>
#include <vector>

#include <stirling/export.hpp>
#include <stirling/wide_arguments.hpp>

namespace stirling::path {

// Running integral of a db along the path of samples (a(k), b(k)), k = 0..N-1, parametrised by
// the sample index so that neither a nor b need be monotonic: element k is the integral from
// sample 0 to sample k, element 0 is 0. On a closed path element N-1 is the signed area enclosed
// in the (b, a) plane, positive when the path runs clockwise. N is the length of a; b must hold
// at least N values (std::invalid_argument otherwise). The slopes come from the not-a-knot
// spline, so N = 2 and N = 3 integrate a line and a parabola (see splines.hpp). The index is
// exact for every N: the result is that of spline_derivative and spline_integral on the
// abscissae 0, 1, ..., N-1 held exactly, also beyond N = 2^24 + 1, where a 32-bit index would
// make two abscissae coincide.
STIRLING_API std::vector<float> path_integral(std::span<const float> a, std::span<const float> b);

// The same on 64-bit data: the same algorithm, every stored value (the slopes, the integrand,
// the running integral) a double and the running integral a compensated sum
// (splines::wide::spline_integral), so that the work of a path of millions of samples keeps the
// accuracy of the spline instead of that of running sums.
namespace wide {
STIRLING_API std::vector<double> path_integral(std::span<const double> a,
                                               std::span<const double> b);
}  // namespace wide

// path_integral(a, b) on arrays of doubles calls the 64-bit routine (see wide_arguments.hpp).
template <class A, class B>
requires wide_arguments<A, B> std::vector<double> path_integral(const A& a, const B& b) {
  return wide::path_integral(std::span<const double>(a), std::span<const double>(b));
}

}  // namespace stirling::path
