#include <cstddef>
#include <memory>
#include <stdexcept>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "library/kernels/unit_spline.hpp"
#include "platform/platform.hpp"

namespace stirling::path {
namespace {

// The integral of a db becomes the integral of a(i) db/di over the index i = 0, 1, ..., N-1,
// which follows the path even where b goes back and forth: the slopes db/di, the integrand
// g = a db/di rounded to the stored width, its slopes, and the running integral of g, each from
// the not-a-knot spline on the index. The unit-spaced kernels give the bits of spline_derivative
// and spline_integral on the explicit index; below their four points the general routines run.
template <class Real>
std::vector<Real> integral_along(std::span<const Real> a, std::span<const Real> b) {
  const std::size_t n = a.size();
  if (b.size() < n) throw std::invalid_argument("path_integral: b holds fewer values than a");
  if (n < unit_spline::min_points) {
    const std::vector<Real> index = unit_spline::index_of<Real>(n);
    std::vector<Real> g = stirling::splines::spline_derivative(std::span<const Real>(index), b);
    for (std::size_t k = 0; k < n; ++k)
      g[k] = static_cast<Real>(double{a[k]} * double{g[k]});
    return stirling::splines::spline_integral(std::span<const Real>(index),
                                              std::span<const Real>(g));
  }

  // One working array and the result, two values a point, both fresh memory on every call:
  // backed by huge pages where the system allows, they fault in several times faster. The
  // result is reserved, given the hint, and only then filled.
  std::vector<Real> w;
  w.reserve(n);
  platform::prefer_huge_pages(w.data(), n * sizeof(Real));
  w.resize(n);
  const auto work = std::make_unique_for_overwrite<Real[]>(n);
  platform::prefer_huge_pages(work.get(), n * sizeof(Real));
  const std::span<Real> d(work.get(), n);
  unit_spline::forward_sweep(b.first(n), d);
  unit_spline::back_substitution_times(std::span<const Real>(d), a, std::span<Real>(w));
  unit_spline::forward_sweep(std::span<const Real>(w), d);               // w holds the integrand g
  unit_spline::back_substitution_in_place(d, std::span<const Real>(w));  // d: the slopes of g
  unit_spline::running_integral(std::span<Real>(w), std::span<const Real>(d));
  return w;
}

}  // namespace

std::vector<float> path_integral(std::span<const float> a, std::span<const float> b) {
  return integral_along(a, b);
}

namespace wide {
std::vector<double> path_integral(std::span<const double> a, std::span<const double> b) {
  return integral_along(a, b);
}
}  // namespace wide

}  // namespace stirling::path
