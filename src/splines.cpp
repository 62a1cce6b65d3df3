// Rounding rules, which fix every bit of the results: each 32-bit input is widened to double
// before any arithmetic; differences, reciprocals, products and sums are formed in double in
// the order written (left to right); the band matrix and the scalars are held as doubles, and a
// value is rounded to 32 bits only where it is stored in a float array (d, df, q, the results).

#include "splines.hpp"

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace splines {
namespace {

void require_f_covers_x(std::span<const float> x, std::span<const float> f) {
  if (f.size() < x.size()) {
    throw std::invalid_argument("splines: f holds fewer values than x");
  }
}

// Slopes of the parabola through three points: with the chord slopes delta1 and delta2 of the
// two intervals, the parabola's slope changes linearly by (delta2 - delta1) over x(3) - x(1)
// and equals each chord slope at the middle of its interval.
void parabola_slopes(std::span<const float> x, std::span<const float> f, std::span<float> s) {
  const double h1 = double{x[1]} - double{x[0]};
  const double h2 = double{x[2]} - double{x[1]};
  const double delta1 = (double{f[1]} - double{f[0]}) / h1;
  const double delta2 = (double{f[2]} - double{f[1]}) / h2;
  const double curvature = (delta2 - delta1) / (double{x[2]} - double{x[0]});
  s[0] = static_cast<float>(delta1 - h1 * curvature);
  s[1] = static_cast<float>(delta1 + h1 * curvature);
  s[2] = static_cast<float>(delta2 + h2 * curvature);
}

}  // namespace

std::vector<float> spline_derivative(std::span<const float> x, std::span<const float> f) {
  require_f_covers_x(x, f);
  const std::size_t n = x.size();
  std::vector<float> d(n);
  if (n <= 1) return d;  // one point: slope 0
  if (n == 2) {
    const double slope = (double{f[1]} - double{f[0]}) / (double{x[1]} - double{x[0]});
    d[0] = d[1] = static_cast<float>(slope);
    return d;
  }
  if (n == 3) {
    parabola_slopes(x, f, d);
    return d;
  }

  // Band matrix, one column of three coefficients per equation k (0-based here):
  //   w1(k) s(k-1) + w2(k) s(k) + w3(k) s(k+1) = d(k).
  // Equations 0 and n-1 start with three coefficients of s(0..2) and s(n-3..n-1) and are
  // reduced to two before the elimination.
  const auto w = std::make_unique_for_overwrite<double[]>(3 * n);
  const auto w1 = [&w](std::size_t k) -> double& { return w[3 * k]; };
  const auto w2 = [&w](std::size_t k) -> double& { return w[3 * k + 1]; };
  const auto w3 = [&w](std::size_t k) -> double& { return w[3 * k + 2]; };
  double cxa = 0, cxb = 0, cxc = 0, dfa = 0, dfb = 0, dfc = 0, c = 0;

  // Not-a-knot at x(1): the third derivative of a Hermite cubic on an interval of length h is
  // 6(s0 + s1 - 2 df/h)/h^2; equating it on the first two intervals gives this equation.
  cxb = 1 / (double{x[1]} - double{x[0]});
  cxc = 1 / (double{x[2]} - double{x[1]});
  dfb = double{f[1]} - double{f[0]};
  dfc = double{f[2]} - double{f[1]};
  w1(0) = cxb * cxb;
  w3(0) = -(cxc * cxc);
  w2(0) = w1(0) + w3(0);
  d[0] = static_cast<float>(2 * (dfb * cxb * cxb * cxb - dfc * cxc * cxc * cxc));

  // Continuity of the second derivative at the interior knots, in slope form:
  //   s(k-1)/h(k-1) + 2 s(k) (1/h(k-1) + 1/h(k)) + s(k+1)/h(k)
  //     = 3 (df(k-1)/h(k-1)^2 + df(k)/h(k)^2).
  for (std::size_t k = 1; k < n - 1; ++k) {
    cxa = 1 / (double{x[k]} - double{x[k - 1]});
    cxb = 1 / (double{x[k + 1]} - double{x[k]});
    dfa = double{f[k]} - double{f[k - 1]};
    dfb = double{f[k + 1]} - double{f[k]};
    w1(k) = cxa;
    w3(k) = cxb;
    w2(k) = 2 * (cxa + cxb);
    d[k] = static_cast<float>(3.0 * (dfb * cxb * cxb + dfa * cxa * cxa));
  }

  // Not-a-knot at x(n-2), from the last two intervals (cxa, cxb, dfa, dfb as the last interior
  // equation left them); its coefficients are those of s(n-3), s(n-2), s(n-1).
  const std::size_t last = n - 1;
  w1(last) = cxa * cxa;
  w3(last) = -(cxb * cxb);
  w2(last) = w1(last) + w3(last);
  d[last] = static_cast<float>(2 * (dfa * cxa * cxa * cxa - dfb * cxb * cxb * cxb));

  // Remove s(2) from equation 0 with equation 1, then shift its coefficients so that it reads
  // w2(0) s(0) + w3(0) s(1) = d(0).
  c = -w3(0) / w3(1);
  w1(0) = w1(0) + w1(1) * c;
  w2(0) = w2(0) + w2(1) * c;
  d[0] = static_cast<float>(double{d[0]} + double{d[1]} * c);
  w3(0) = w2(0);
  w2(0) = w1(0);

  // Remove s(n-3) from the last equation with equation n-2, then shift its coefficients so
  // that it reads w1(n-1) s(n-2) + w2(n-1) s(n-1) = d(n-1).
  c = -w1(last) / w1(last - 1);
  w2(last) = w2(last) + w2(last - 1) * c;
  w3(last) = w3(last) + w3(last - 1) * c;
  d[last] = static_cast<float>(double{d[last]} + double{d[last - 1]} * c);
  w1(last) = w2(last);
  w2(last) = w3(last);

  // Tridiagonal solve without pivoting: forward elimination, then back substitution.
  for (std::size_t k = 1; k < n; ++k) {
    c = -w1(k) / w2(k - 1);
    w2(k) = w2(k) + w3(k - 1) * c;
    d[k] = static_cast<float>(double{d[k]} + double{d[k - 1]} * c);
  }
  d[last] = static_cast<float>(double{d[last]} / w2(last));
  for (std::size_t k = last; k-- > 0;) {
    d[k] = static_cast<float>((double{d[k]} - w3(k) * double{d[k + 1]}) / w2(k));
  }
  return d;
}

std::vector<float> spline_integral(std::span<const float> x, std::span<const float> f) {
  const std::vector<float> df = spline_derivative(x, f);
  const std::size_t n = x.size();
  std::vector<float> q(n);
  // Each step is the exact integral of the Hermite cubic on [x(k-1), x(k)]: the trapezoid
  // plus the end-slope correction h^2/12 (s(k-1) - s(k)). The constants are 32-bit floats.
  constexpr float half = 0.5F;
  constexpr float twelfth = 1.0F / 12.0F;
  for (std::size_t k = 1; k < n; ++k) {
    const double h = double{x[k]} - double{x[k - 1]};
    q[k] = static_cast<float>(double{q[k - 1]} + (h * half) * (double{f[k - 1]} + double{f[k]}) +
                              (h * h * twelfth) * (double{df[k - 1]} - double{df[k]}));
  }
  return q;
}

}  // namespace splines
