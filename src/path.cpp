#include <cstddef>
#include <memory>
#include <stdexcept>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "unit_spline.hpp"

namespace stirling::path {

// The integral of a db becomes the integral of a(i) db/di over the index i = 0, 1, ..., N-1,
// which follows the path even where b goes back and forth: the slopes db/di, the integrand
// g = a db/di rounded to float, its slopes, and the running integral of g, each from the
// not-a-knot spline on the index. The unit-spaced kernels give the bits of spline_derivative
// and spline_integral on the explicit index; below their four points the general routines run.
std::vector<float> path_integral(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = a.size();
  if (b.size() < n) throw std::invalid_argument("path_integral: b holds fewer values than a");
  if (n < unit_spline::min_points) {
    std::vector<float> index(n);
    for (std::size_t k = 0; k < n; ++k)
      index[k] = static_cast<float>(k);
    std::vector<float> g = stirling::splines::spline_derivative(index, b);
    for (std::size_t k = 0; k < n; ++k)
      g[k] = static_cast<float>(double{a[k]} * double{g[k]});
    return stirling::splines::spline_integral(index, g);
  }

  // One working array and the result, 8 bytes a point.
  std::vector<float> w(n);
  const auto work = std::make_unique_for_overwrite<float[]>(n);
  const std::span<float> d(work.get(), n);
  unit_spline::forward_sweep(b.first(n), d);
  unit_spline::back_substitution_times(d, a, w);  // w holds the integrand g
  unit_spline::forward_sweep(w, d);
  unit_spline::back_substitution_in_place(d, w);  // d holds the slopes of g
  unit_spline::running_integral(w, d);
  return w;
}

}  // namespace stirling::path
