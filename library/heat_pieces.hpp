// The heat integrand of one interval of the path, a cubic in u = i - (k-1) on [0, 1], and the
// points where it changes sign: the working parts of the heat integrals (thermodynamics.cpp),
// apart so that the tests reach them.
#pragma once

#include <array>
#include <vector>

namespace heat_pieces {

// The cubic a0 + a1 u + a2 u^2 + a3 u^3.
struct Piece {
  std::array<double, 4> a{};

  double at(double u) const { return a[0] + u * (a[1] + u * (a[2] + u * a[3])); }
  // The integral from 0 to u.
  double integral_to(double u) const {
    return u * (a[0] + u * (a[1] / 2 + u * (a[2] / 3 + u * (a[3] / 4))));
  }
};

// c_v times the derivative of the Hermite cubic of t plus the Hermite cubic of the work's
// integrand g, from their values and knot slopes at both ends: t = {t0, t1, t0', t1'},
// g = {g0, g1, g0', g1'}.
Piece heat_piece(double cv, std::array<double, 4> t, std::array<double, 4> g);

// The roots of a + b u + c u^2 strictly inside (0, 1), in increasing order (a double root
// twice).
std::vector<double> quadratic_roots_inside(double a, double b, double c);

// The points 0 = u(0) < u(1) < ... < u(m) = 1 between which the piece keeps one sign (or is
// zero): every root inside (0, 1) where it changes sign is one of them.
std::vector<double> sign_breaks(const Piece& c);

}  // namespace heat_pieces
