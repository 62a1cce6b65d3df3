#include "path.hpp"

#include <cstddef>
#include <stdexcept>

#include "splines.hpp"

namespace path {

std::vector<float> path_integral(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = a.size();
  if (b.size() < n) throw std::invalid_argument("path_integral: b holds fewer values than a");

  // The integral of a db becomes the integral of a(i) db/di over the index i = 0, 1, ..., N-1,
  // which follows the path even where b goes back and forth.
  std::vector<float> i(n);
  for (std::size_t k = 0; k < n; ++k)
    i[k] = static_cast<float>(k);
  std::vector<float> g = splines::spline_derivative(i, b);  // db/di, then the integrand
  for (std::size_t k = 0; k < n; ++k) {
    g[k] = static_cast<float>(double{a[k]} * double{g[k]});
  }
  return splines::spline_integral(i, g);
}

}  // namespace path
