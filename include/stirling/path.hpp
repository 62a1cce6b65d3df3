// Running line integral along a tabulated path.
#pragma once

#include <span>
#include <vector>

#include <stirling/export.hpp>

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

}  // namespace stirling::path
