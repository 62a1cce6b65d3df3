// Knot slopes and running integral of the not-a-knot cubic spline through tabulated points.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace splines {

// Slopes s(k) at the knots x(k) of the cubic spline through (x(k), f(k)), k = 1..n, with the
// not-a-knot end conditions (third derivative continuous at x(2) and x(n-1)). n is the length
// of x; f must hold at least n values (std::invalid_argument otherwise). The abscissae must be
// distinct but need not increase; coincident ones give infinities or NaNs, returned as values.
// Fewer than four points cannot carry a not-a-knot cubic, so: 0 points give an empty result,
// 1 point the slope 0, 2 points the slope of the straight line at both ends, 3 points the
// slopes of the parabola through them.
std::vector<float> spline_derivative(std::span<const float> x, std::span<const float> f);

// Running integral q(k) of the same spline from x(1) to x(k); q(1) = 0. Same arguments and
// limits as spline_derivative (for 2 and 3 points, the integral of the line or parabola).
std::vector<float> spline_integral(std::span<const float> x, std::span<const float> f);

// The slope system of one set of abscissae, eliminated once: the elimination depends only on
// the abscissae, so several ordinate sets on the same abscissae cost one solve each. The
// results are those of spline_derivative and spline_integral to the last bit.
class SlopeSolver {
 public:
  // For the abscissae x, which must outlive the solver.
  explicit SlopeSolver(std::span<const float> x);
  // For the abscissae 0, 1, ..., n-1, whose spacings and their reciprocals are exactly 1.
  static SlopeSolver unit_spacing(std::size_t n);

  // The knot slopes of the spline through f, which must hold a value for every abscissa.
  std::vector<float> slopes(std::span<const float> f) const;
  // The running integral of the spline through f, whose knot slopes are s.
  std::vector<float> running_integral(std::span<const float> f, std::span<const float> s) const;

 private:
  // One eliminated equation k: pivot s(k) + upper s(k+1) = d(k), where d(k) has taken
  // factor times d(k-1) in the forward sweep.
  struct Row {
    double factor, pivot, upper;
  };

  SlopeSolver(std::span<const float> x, std::size_t n, bool unit);
  template <class Spacing>
  void eliminate(const Spacing& spacing);
  template <class Spacing>
  std::vector<float> solve(const Spacing& spacing, std::span<const float> f) const;

  std::span<const float> x_;
  std::size_t n_;
  bool unit_;
  std::unique_ptr<Row[]> rows_;  // for four points or more
  double first_factor_ = 0;      // takes s(3) out of equation 1 with equation 2
  double last_factor_ = 0;       // takes s(n-2) out of equation n with equation n-1
};

}  // namespace splines
