#include "path.hpp"

#include <cstddef>
#include <stdexcept>

#include "splines.hpp"

namespace path {

std::vector<float> path_integral(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = a.size();
  if (b.size() < n) throw std::invalid_argument("path_integral: b holds fewer values than a");

  // The integral of a db becomes the integral of a(i) db/di over the index i = 0, 1, ..., N-1,
  // which follows the path even where b goes back and forth. Both splines stand on the same
  // unit-spaced abscissae, so one elimination serves both slope solves.
  const splines::SlopeSolver index = splines::SlopeSolver::unit_spacing(n);
  std::vector<float> g = index.slopes(b);  // db/di, then the integrand a db/di
  for (std::size_t k = 0; k < n; ++k) {
    g[k] = static_cast<float>(double{a[k]} * double{g[k]});
  }
  return index.running_integral(g, index.slopes(g));
}

}  // namespace path
