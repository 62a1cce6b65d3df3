// Rounding rules, which fix every bit of the results: each 32-bit input is widened to double
// before any arithmetic; differences, reciprocals, products and sums are formed in double in
// the order written (left to right); the band matrix and the scalars are held as doubles, and a
// value is rounded to 32 bits only where it is stored in a float array (d, df, q, the results).
//
// Every routine is written once, for a spacing type that gives h(k) = x(k+1) - x(k) and
// cx(k) = 1/h(k). For unit spacing both are the constant 1, the compiler drops the products by
// 1, and since a product by 1 is exact the results do not change by a bit.

#include "splines.hpp"

#include <stdexcept>

namespace splines {
namespace {

struct GeneralSpacing {
  std::span<const float> x;
  double h(std::size_t k) const { return double{x[k + 1]} - double{x[k]}; }
  double cx(std::size_t k) const { return 1 / h(k); }
};

struct UnitSpacing {
  static constexpr double h(std::size_t /*k*/) { return 1; }
  static constexpr double cx(std::size_t /*k*/) { return 1; }
};

void require_f_covers_x(std::size_t n, std::span<const float> f) {
  if (f.size() < n) throw std::invalid_argument("splines: f holds fewer values than x");
}

// Slopes for fewer than four points: a line through two, and through three the parabola,
// whose slope changes linearly by (delta2 - delta1) over h1 + h2 and equals each chord slope
// delta at the middle of its interval.
template <class Spacing>
void short_slopes(const Spacing& spacing, std::span<const float> f, std::span<float> s) {
  if (s.size() == 1) s[0] = 0;
  if (s.size() == 2) s[0] = s[1] = static_cast<float>((double{f[1]} - double{f[0]}) / spacing.h(0));
  if (s.size() == 3) {
    const double h1 = spacing.h(0), h2 = spacing.h(1);
    const double delta1 = (double{f[1]} - double{f[0]}) / h1;
    const double delta2 = (double{f[2]} - double{f[1]}) / h2;
    const double curvature = (delta2 - delta1) / (h1 + h2);
    s[0] = static_cast<float>(delta1 - h1 * curvature);
    s[1] = static_cast<float>(delta1 + h1 * curvature);
    s[2] = static_cast<float>(delta2 + h2 * curvature);
  }
}

}  // namespace

// The band system, equation k (0-based) of the slopes s:
//   w1(k) s(k-1) + w2(k) s(k) + w3(k) s(k+1) = d(k).
// Interior equations are the continuity of the second derivative at x(k), in slope form:
//   cxa s(k-1) + 2 (cxa + cxb) s(k) + cxb s(k+1) = 3 (dfb cxb^2 + dfa cxa^2),
// with cxa = 1/h(k-1), cxb = 1/h(k), dfa and dfb the ordinate differences of those intervals.
// The end equations are the not-a-knot conditions: a Hermite cubic on an interval of length h
// has the third derivative 6 (s0 + s1 - 2 df/h) / h^2, and equating it on the first two
// (last two) intervals gives an equation in s(0..2) (s(n-3..n-1)), which one step with its
// neighbour reduces to two terms before the tridiagonal solve without pivoting.
SlopeSolver::SlopeSolver(std::span<const float> x, std::size_t n, bool unit)
    : x_(x), n_(n), unit_(unit) {
  if (n_ < 4) return;
  rows_ = std::make_unique_for_overwrite<Row[]>(n_);
  if (unit_) {
    eliminate(UnitSpacing{});
  } else {
    eliminate(GeneralSpacing{x_});
  }
}

SlopeSolver::SlopeSolver(std::span<const float> x) : SlopeSolver(x, x.size(), false) {}

SlopeSolver SlopeSolver::unit_spacing(std::size_t n) {
  return SlopeSolver({}, n, true);
}

template <class Spacing>
void SlopeSolver::eliminate(const Spacing& spacing) {
  const std::size_t last = n_ - 1;
  Row* const row = rows_.get();

  // Equation 0 in s(0), s(1), s(2); s(2) leaves with equation 1 (cxa = cx(0), cxb = cx(1)),
  // and the equation then reads w2(0) s(0) + w3(0) s(1) = d(0).
  double cxb = spacing.cx(0), cxc = spacing.cx(1);
  double w1 = cxb * cxb;
  double w3 = -(cxc * cxc);
  double w2 = w1 + w3;
  first_factor_ = -w3 / cxc;
  w1 = w1 + cxb * first_factor_;
  w2 = w2 + 2 * (cxb + cxc) * first_factor_;
  double pivot = w1;  // w2(0) after the shift
  double upper = w2;  // w3(0) after the shift
  row[0] = {0, pivot, upper};

  // Forward elimination through the interior equations: factor = -w1(k)/w2(k-1).
  for (std::size_t k = 1; k < last; ++k) {
    const double cxa = spacing.cx(k - 1);
    cxb = spacing.cx(k);
    const double factor = -cxa / pivot;
    pivot = 2 * (cxa + cxb) + upper * factor;
    upper = cxb;
    row[k] = {factor, pivot, upper};
  }

  // Equation n-1 in s(n-3), s(n-2), s(n-1); s(n-3) leaves with equation n-2, and the equation
  // then reads w1(n-1) s(n-2) + w2(n-1) s(n-1) = d(n-1), eliminated like the others.
  const double cxa = spacing.cx(last - 2);
  cxb = spacing.cx(last - 1);
  w1 = cxa * cxa;
  w3 = -(cxb * cxb);
  w2 = w1 + w3;
  last_factor_ = -w1 / cxa;
  w2 = w2 + 2 * (cxa + cxb) * last_factor_;
  w3 = w3 + cxb * last_factor_;
  const double factor = -w2 / pivot;
  row[last] = {factor, w3 + upper * factor, 0};
}

template <class Spacing>
std::vector<float> SlopeSolver::solve(const Spacing& spacing, std::span<const float> f) const {
  std::vector<float> d(n_);
  if (n_ < 4) {
    short_slopes(spacing, f, d);
    return d;
  }
  const std::size_t last = n_ - 1;
  const Row* const row = rows_.get();

  // Right-hand sides.
  double cxa = 0;
  double cxb = spacing.cx(0);
  double dfa = 0;
  double dfb = double{f[1]} - double{f[0]};
  {
    const double cxc = spacing.cx(1);
    const double dfc = double{f[2]} - double{f[1]};
    d[0] = static_cast<float>(2 * (dfb * cxb * cxb * cxb - dfc * cxc * cxc * cxc));
  }
  for (std::size_t k = 1; k < last; ++k) {
    cxa = cxb;
    cxb = spacing.cx(k);
    dfa = dfb;
    dfb = double{f[k + 1]} - double{f[k]};
    d[k] = static_cast<float>(3.0 * (dfb * cxb * cxb + dfa * cxa * cxa));
  }
  d[last] = static_cast<float>(2 * (dfa * cxa * cxa * cxa - dfb * cxb * cxb * cxb));

  // The two end reductions, then the sweeps.
  d[0] = static_cast<float>(double{d[0]} + double{d[1]} * first_factor_);
  d[last] = static_cast<float>(double{d[last]} + double{d[last - 1]} * last_factor_);
  for (std::size_t k = 1; k < n_; ++k) {
    d[k] = static_cast<float>(double{d[k]} + double{d[k - 1]} * row[k].factor);
  }
  d[last] = static_cast<float>(double{d[last]} / row[last].pivot);
  for (std::size_t k = last; k-- > 0;) {
    d[k] = static_cast<float>((double{d[k]} - row[k].upper * double{d[k + 1]}) / row[k].pivot);
  }
  return d;
}

std::vector<float> SlopeSolver::slopes(std::span<const float> f) const {
  require_f_covers_x(n_, f);
  return unit_ ? solve(UnitSpacing{}, f) : solve(GeneralSpacing{x_}, f);
}

std::vector<float> SlopeSolver::running_integral(std::span<const float> f,
                                                 std::span<const float> s) const {
  require_f_covers_x(n_, f);
  require_f_covers_x(n_, s);
  // Each step is the exact integral of the Hermite cubic on [x(k-1), x(k)]: the trapezoid
  // plus the end-slope correction h^2/12 (s(k-1) - s(k)). The constants are 32-bit floats.
  const auto integrate = [&](const auto& spacing) {
    constexpr float half = 0.5F;
    constexpr float twelfth = 1.0F / 12.0F;
    std::vector<float> q(n_);
    for (std::size_t k = 1; k < n_; ++k) {
      const double h = spacing.h(k - 1);
      q[k] = static_cast<float>(double{q[k - 1]} + (h * half) * (double{f[k - 1]} + double{f[k]}) +
                                (h * h * twelfth) * (double{s[k - 1]} - double{s[k]}));
    }
    return q;
  };
  return unit_ ? integrate(UnitSpacing{}) : integrate(GeneralSpacing{x_});
}

std::vector<float> spline_derivative(std::span<const float> x, std::span<const float> f) {
  return SlopeSolver(x).slopes(f);
}

std::vector<float> spline_integral(std::span<const float> x, std::span<const float> f) {
  const SlopeSolver solver(x);
  return solver.running_integral(f, solver.slopes(f));
}

}  // namespace splines
