#include "library/heat_pieces.hpp"

#include <algorithm>
#include <cmath>

namespace heat_pieces {

// The Hermite cubic on [0, 1] with values f0, f1 and slopes s0, s1 has the coefficients
// f0, s0, 3 (f1 - f0) - 2 s0 - s1, 2 (f0 - f1) + s0 + s1.
Piece heat_piece(double cv, std::array<double, 4> t, std::array<double, 4> g) {
  const auto [t0, t1, tp0, tp1] = t;
  const auto [g0, g1, gp0, gp1] = g;
  const double b2 = 3 * (t1 - t0) - 2 * tp0 - tp1;
  const double b3 = 2 * (t0 - t1) + tp0 + tp1;
  return {{cv * tp0 + g0, cv * (2 * b2) + gp0, cv * (3 * b3) + (3 * (g1 - g0) - 2 * gp0 - gp1),
           2 * (g0 - g1) + gp0 + gp1}};
}

// The roots of a + b u + c u^2 strictly inside (0, 1), in increasing order, by the form that
// does not cancel: q = -(b + sign(b) sqrt(b^2 - 4ac)) / 2, roots q/c and a/q.
std::vector<double> quadratic_roots_inside(double a, double b, double c) {
  std::vector<double> roots;
  if (c == 0) {
    if (b != 0) roots.push_back(-a / b);
  } else {
    const double discriminant = b * b - 4 * c * a;
    if (discriminant >= 0) {
      const double q = -(b + std::copysign(std::sqrt(discriminant), b)) / 2;
      roots.push_back(q / c);
      if (q != 0) roots.push_back(a / q);
    }
  }
  std::erase_if(roots, [](double u) { return !(u > 0 && u < 1); });
  std::sort(roots.begin(), roots.end());
  return roots;
}

// The points 0 = u(0) < u(1) < ... < u(m) = 1 between which the piece keeps one sign: its
// extrema cut [0, 1] into stretches on which it is monotonic, and each stretch whose ends lie
// on opposite sides of zero holds one root, found by bisection to the last bit.
std::vector<double> sign_breaks(const Piece& c) {
  std::vector<double> ends = quadratic_roots_inside(c.a[1], 2 * c.a[2], 3 * c.a[3]);
  ends.insert(ends.begin(), 0.0);
  ends.push_back(1.0);
  std::vector<double> breaks{0.0};
  for (std::size_t j = 1; j < ends.size(); ++j) {
    double lo = ends[j - 1], hi = ends[j];
    double clo = c.at(lo);
    const double chi = c.at(hi);
    if (j > 1 && clo == 0) breaks.push_back(lo);
    if (!((clo < 0 && chi > 0) || (clo > 0 && chi < 0))) continue;
    for (;;) {
      const double mid = lo + (hi - lo) / 2;
      if (!(mid > lo && mid < hi)) break;
      const double cmid = c.at(mid);
      if (cmid == 0) {
        lo = hi = mid;
        break;
      }
      if ((cmid < 0) == (clo < 0)) {
        lo = mid;
        clo = cmid;
      } else {
        hi = mid;
      }
    }
    breaks.push_back(lo + (hi - lo) / 2);
  }
  breaks.push_back(1.0);
  breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
  return breaks;
}

}  // namespace heat_pieces
