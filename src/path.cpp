#include "path.hpp"

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "splines.hpp"
#include "unit_spline.hpp"

namespace path {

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
    std::vector<float> g = splines::spline_derivative(index, b);
    for (std::size_t k = 0; k < n; ++k)
      g[k] = static_cast<float>(double{a[k]} * double{g[k]});
    return splines::spline_integral(index, g);
  }

  // Two working arrays and the result, 12 bytes a point. Each kernel reads one array and
  // writes another, which lets a sweep run its blocks again from their inputs.
  std::vector<float> w(n);
  const auto work = std::make_unique_for_overwrite<float[]>(2 * n);
  const std::span<float> swept(work.get(), n);
  const std::span<float> slopes(work.get() + n, n);
  unit_spline::forward_sweep(b.first(n), swept);
  unit_spline::back_substitution_times(swept, a, w);  // w holds the integrand g
  unit_spline::forward_sweep(w, swept);
  unit_spline::back_substitution(swept, slopes);
  unit_spline::running_integral(w, slopes);
  return w;
}

}  // namespace path
