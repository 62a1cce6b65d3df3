// Rounding rules, which fix every bit of the results: each input of the stored width (32 or 64
// bits, the template parameter Real) is widened to double before any arithmetic; differences,
// reciprocals, products and sums are formed in double in the order written (left to right); the
// band matrix and the scalars are held as doubles, and a value is rounded to the stored width
// only where it is stored in an array of it (d, df, q, the results). For 64-bit data no step
// rounds twice: double is both the width of the arithmetic and of the store.
//
// The unit-spaced kernels of the path integral (unit_spline.cpp) follow the same rules and
// must give the same bits as these routines on the abscissae 0, 1, ..., n-1.

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include <stirling/splines.hpp>

namespace stirling::splines {
namespace {

template <class Real>
void require_f_covers_x(std::span<const Real> x, std::span<const Real> f) {
  if (f.size() < x.size()) throw std::invalid_argument("splines: f holds fewer values than x");
}

// Slopes for fewer than four points: a line through two, and through three the parabola,
// whose slope changes linearly by (delta2 - delta1) over h1 + h2 and equals each chord slope
// delta at the middle of its interval.
template <class Real>
void short_slopes(std::span<const Real> x, std::span<const Real> f, std::span<Real> s) {
  if (s.size() == 1) s[0] = 0;
  if (s.size() == 2) {
    s[0] = s[1] = static_cast<Real>((double{f[1]} - double{f[0]}) / (double{x[1]} - double{x[0]}));
  }
  if (s.size() == 3) {
    const double h1 = double{x[1]} - double{x[0]}, h2 = double{x[2]} - double{x[1]};
    const double delta1 = (double{f[1]} - double{f[0]}) / h1;
    const double delta2 = (double{f[2]} - double{f[1]}) / h2;
    const double curvature = (delta2 - delta1) / (h1 + h2);
    s[0] = static_cast<Real>(delta1 - h1 * curvature);
    s[1] = static_cast<Real>(delta1 + h1 * curvature);
    s[2] = static_cast<Real>(delta2 + h2 * curvature);
  }
}

// The band system, equation k (0-based) of the slopes s, column k of w:
//   w[0][k] s(k-1) + w[1][k] s(k) + w[2][k] s(k+1) = d(k).
// Interior equations are the continuity of the second derivative at x(k), in slope form:
//   cxa s(k-1) + 2 (cxa + cxb) s(k) + cxb s(k+1) = 3 (dfb cxb^2 + dfa cxa^2),
// with cxa = 1/h(k-1), cxb = 1/h(k), dfa and dfb the ordinate differences of those intervals.
// The end equations are the not-a-knot conditions: a Hermite cubic on an interval of length h
// has the third derivative 6 (s0 + s1 - 2 df/h) / h^2, and equating it on the first two
// (last two) intervals gives an equation in s(0..2) (s(n-3..n-1)), which one step with its
// neighbour reduces to two terms before the tridiagonal solve without pivoting.
template <class Real>
std::vector<Real> derivative(std::span<const Real> x, std::span<const Real> f) {
  require_f_covers_x(x, f);
  const std::size_t n = x.size();
  std::vector<Real> d(n);
  if (n < 4) {
    short_slopes(x, f, std::span<Real>(d));
    return d;
  }
  const std::size_t last = n - 1;
  std::array<std::unique_ptr<double[]>, 3> w;
  for (auto& row : w)
    row = std::make_unique_for_overwrite<double[]>(n);

  // Equation 0, in s(0), s(1), s(2).
  double cxb = 1 / (double{x[1]} - double{x[0]});
  double cxc = 1 / (double{x[2]} - double{x[1]});
  double dfb = double{f[1]} - double{f[0]};
  const double dfc = double{f[2]} - double{f[1]};
  w[0][0] = cxb * cxb;
  w[2][0] = -(cxc * cxc);
  w[1][0] = w[0][0] + w[2][0];
  d[0] = static_cast<Real>(2 * (dfb * cxb * cxb * cxb - dfc * cxc * cxc * cxc));

  // Interior equations.
  double cxa = 0;
  double dfa = 0;
  for (std::size_t k = 1; k < last; ++k) {
    cxa = 1 / (double{x[k]} - double{x[k - 1]});
    cxb = 1 / (double{x[k + 1]} - double{x[k]});
    dfa = double{f[k]} - double{f[k - 1]};
    dfb = double{f[k + 1]} - double{f[k]};
    w[0][k] = cxa;
    w[2][k] = cxb;
    w[1][k] = 2 * (cxa + cxb);
    d[k] = static_cast<Real>(3.0 * (dfb * cxb * cxb + dfa * cxa * cxa));
  }

  // Equation n-1, in s(n-3), s(n-2), s(n-1), with the values of the last interior equation.
  w[0][last] = cxa * cxa;
  w[2][last] = -(cxb * cxb);
  w[1][last] = w[0][last] + w[2][last];
  d[last] = static_cast<Real>(2 * (dfa * cxa * cxa * cxa - dfb * cxb * cxb * cxb));

  // Equation 0 loses s(2) with equation 1 and then reads w[1][0] s(0) + w[2][0] s(1) = d(0).
  double c = -w[2][0] / w[2][1];
  w[0][0] = w[0][0] + w[0][1] * c;
  w[1][0] = w[1][0] + w[1][1] * c;
  d[0] = static_cast<Real>(double{d[0]} + double{d[1]} * c);
  w[2][0] = w[1][0];
  w[1][0] = w[0][0];

  // Equation n-1 loses s(n-3) with equation n-2 and then reads
  // w[0][n-1] s(n-2) + w[1][n-1] s(n-1) = d(n-1).
  c = -w[0][last] / w[0][last - 1];
  w[1][last] = w[1][last] + w[1][last - 1] * c;
  w[2][last] = w[2][last] + w[2][last - 1] * c;
  d[last] = static_cast<Real>(double{d[last]} + double{d[last - 1]} * c);
  w[0][last] = w[1][last];
  w[1][last] = w[2][last];

  // Forward elimination, then back substitution.
  for (std::size_t k = 1; k < n; ++k) {
    c = -w[0][k] / w[1][k - 1];
    w[1][k] = w[1][k] + w[2][k - 1] * c;
    d[k] = static_cast<Real>(double{d[k]} + double{d[k - 1]} * c);
  }
  d[last] = static_cast<Real>(double{d[last]} / w[1][last]);
  for (std::size_t k = last; k-- > 0;) {
    d[k] = static_cast<Real>((double{d[k]} - w[2][k] * double{d[k + 1]}) / w[1][k]);
  }
  return d;
}

// Each step is the exact integral of the Hermite cubic on [x(k-1), x(k)]: the trapezoid plus
// the end-slope correction h^2/12 (s(k-1) - s(k)).
// The constants are those of the stored width, 1/12 rounded to it: 0.083333336 for 32 bits.
//
// 32-bit data add the trapezoid and then the correction to the sum carried in, each rounding
// in double, and store the sum as a float: the order that fixes the bits of the report.
//
// 64-bit data form each interval's integral first and add it once, to a compensated
// (Neumaier) running sum: s carries the sum in one add a step, c the rounding error of every
// one of those adds, found exactly by the branch that subtracts the larger magnitude first,
// and each output is s + c. Added to s alone, a correction smaller than half a unit of the
// sum's last place would be lost every step, and on a smooth path the result would drift
// toward the trapezoid rule; compensated, the output stays within about a unit of its last
// place of the exact sum of the rounded terms at any length. A sum that overflows is output as
// itself, the infinity a plain sum gives: the compensation's inf - inf would make it NaN.
template <class Real>
std::vector<Real> integral(std::span<const Real> x, std::span<const Real> f) {
  const std::vector<Real> df = derivative(x, f);
  constexpr Real half = Real{1} / Real{2};
  constexpr Real twelfth = Real{1} / Real{12};
  const std::size_t n = x.size();
  std::vector<Real> q(n);
  double s = 0, c = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const double h = double{x[k]} - double{x[k - 1]};
    const double trapezoid = (h * half) * (double{f[k - 1]} + double{f[k]});
    const double correction = (h * h * twelfth) * (double{df[k - 1]} - double{df[k]});
    if constexpr (std::is_same_v<Real, float>) {
      q[k] = static_cast<Real>(double{q[k - 1]} + trapezoid + correction);
    } else {
      const double term = trapezoid + correction;
      const double t = s + term;
      c = c + (std::fabs(s) >= std::fabs(term) ? (s - t) + term : (term - t) + s);
      s = t;
      q[k] = std::isinf(s) ? s : s + c;
    }
  }
  return q;
}

}  // namespace

std::vector<float> spline_derivative(std::span<const float> x, std::span<const float> f) {
  return derivative(x, f);
}
std::vector<float> spline_integral(std::span<const float> x, std::span<const float> f) {
  return integral(x, f);
}

namespace wide {
std::vector<double> spline_derivative(std::span<const double> x, std::span<const double> f) {
  return derivative(x, f);
}
std::vector<double> spline_integral(std::span<const double> x, std::span<const double> f) {
  return integral(x, f);
}
}  // namespace wide

}  // namespace stirling::splines
