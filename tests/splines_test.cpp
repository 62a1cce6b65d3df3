#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <stirling/splines.hpp>

#include "test_support.hpp"

namespace {

using stirling::splines::spline_derivative;
using stirling::splines::spline_integral;

using testing_support::bit_patterns;
using testing_support::float_ulp;

double largest_magnitude(const std::vector<double>& v) {
  double m = 0;
  for (const double x : v)
    m = std::max(m, std::fabs(x));
  return m;
}

// A cubic c0 + c1 x + c2 x^2 + c3 x^3, its derivative and its integral from x0.
struct Cubic {
  double c0, c1, c2, c3;
  double value(double x) const { return c0 + x * (c1 + x * (c2 + x * c3)); }
  double slope(double x) const { return c1 + x * (2 * c2 + x * 3 * c3); }
  double antiderivative(double x) const {
    return x * (c0 + x * (c1 / 2 + x * (c2 / 3 + x * c3 / 4)));
  }
};

struct CubicCase {
  std::string name;
  std::vector<float> x;
  Cubic p;
};

// Not-a-knot end conditions reproduce any cubic and the Hermite step integrates it exactly,
// so the only errors are the roundings of the 32-bit data, slopes and sums.
TEST(Splines, ReproduceCubicsOnAnyDistinctAbscissae) {
  const std::vector<CubicCase> cases = {
      {"four unit-spaced points", {0, 1, 2, 3}, {1, -2, 0.5, 0.25}},
      {"unit spacing", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, -0.75, 0.125}},
      {"uneven, increasing", {-1.5F, -0.25F, 0.5F, 1.75F, 2.0F, 3.5F, 5.0F}, {0.5, 3, -1, 0.2}},
      {"decreasing", {4, 3.5F, 2, 1.25F, 0, -0.5F}, {-1, 0.5, 2, -0.3}},
      {"not monotonic", {0, 2, 1, 3.5F, 2.5F, 5, 4}, {3, -1, 0.25, 0.05}},
      {"four uneven points", {0.1F, 0.4F, 1.3F, 1.5F}, {1, 1, 1, 1}},
  };
  for (const CubicCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> f;
    std::vector<double> slope, integral;
    for (const float x : c.x) {
      f.push_back(static_cast<float>(c.p.value(x)));
      slope.push_back(c.p.slope(x));
      integral.push_back(c.p.antiderivative(x) - c.p.antiderivative(c.x[0]));
    }
    const std::vector<float> s = spline_derivative(c.x, f);
    const std::vector<float> q = spline_integral(c.x, f);
    ASSERT_EQ(s.size(), c.x.size());
    ASSERT_EQ(q.size(), c.x.size());
    // 32 ulp of the largest expected value: the ordinates are rounded to float (half an ulp
    // each), the slope solve amplifies that by the condition of the band system (a few tens on
    // these abscissae), and every slope and partial sum is rounded again when stored.
    const double slope_tolerance = 32 * float_ulp * largest_magnitude(slope);
    const double integral_tolerance = 32 * float_ulp * largest_magnitude(integral);
    for (std::size_t k = 0; k < c.x.size(); ++k) {
      EXPECT_NEAR(s[k], slope[k], slope_tolerance) << "knot " << k;
      EXPECT_NEAR(q[k], integral[k], integral_tolerance) << "knot " << k;
    }
    EXPECT_EQ(q[0], 0.0F);
  }
}

TEST(Splines, LinearDataHasOneSlopeAndAnExactIntegral) {
  const std::vector<float> x = {-2, -1.25F, 0, 0.5F, 3, 4.75F, 6};
  const double alpha = 1.5, beta = -0.75;
  std::vector<float> f;
  for (const float xk : x)
    f.push_back(static_cast<float>(alpha + beta * xk));
  const std::vector<float> s = spline_derivative(x, f);
  const std::vector<float> q = spline_integral(x, f);
  // The data themselves are rounded to 32 bits, so the tolerance is, as for cubics, 32 ulp of
  // the largest value: of the slope, and of the integral (5.625 here).
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(s[k], beta, 32 * float_ulp * std::fabs(beta));
    const double x0 = x[0], xk = x[k];
    const double expected = alpha * (xk - x0) + beta * (xk * xk - x0 * x0) / 2;
    EXPECT_NEAR(q[k], expected, 32 * float_ulp * 5.625);
  }
}

// Bit patterns from tests/reference/cycle_reference.py, an independent model of the rounding
// rules: any change of order or of where a value is rounded moves a last bit here. A change in
// the order of double operations moves a float only near a point half-way between two floats,
// so each further case is small quantized data, found by a search with the model, on which the
// named slip would change at least one bit (the quantized values make exact double results, and
// so such half-way points, common).
TEST(Splines, MatchTheReferenceArithmeticBitForBit) {
  const struct {
    const char* slip;  // what the case would show
    std::vector<float> x, f;
    std::vector<std::uint32_t> slopes, integral;
  } cases[] = {
      {"uneven, not monotonic abscissae and wiggly ordinates",
       {0.0F, 0.7F, 1.9F, 2.2F, 4.0F, 3.1F, 5.5F},
       {1.0F, -2.5F, 3.25F, 0.1F, 7.0F, -1.3F, 2.0F},
       {0xC19C6107, 0x40B08A46, 0xC0F8E796, 0xC11D6FC4, 0x40DDA754, 0x41211F1B, 0xC18CEACF},
       {0x00000000, 0xBFC633D8, 0x3EFE71A3, 0x3F81E8F9, 0x403830C8, 0x3DCE6E49, 0x4163ABEF}},
      {"rounding the first end reduction's product",
       {0.25F, 1.5F, 5, 10.5F, 10.75F},
       {-2.125F, -1.875F, -2.125F, 2.625F, 2.875F},
       {0x3EE90784, 0xBBDE8B99, 0x3E78C80E, 0x3F81F82E, 0x3F7BD026},
       {0x00000000, 0xC01C268E, 0xC11B1DE5, 0xC124458D, 0xC11944E0}},
      {"dividing by a pivot through its reciprocal",
       {1.25F, 2.75F, 3.25F, 6.5F, 6.75F, 10.25F, 10.5F},
       {-6.25F, -4.375F, -5.375F, -5.375F, 6.25F, 6.25F, 6.25F},
       {0xC0C6C950, 0x3FA4C94F, 0xC0C3986F, 0x423144EC, 0x423211F0, 0xC03DF100, 0x404B8237},
       {0x00000000, 0xC115FF97, 0xC13A8825, 0xC29307FD, 0xC292D086, 0xC043B065, 0xBFC379FD}},
      {"dividing by the last pivot through its reciprocal",
       {0.75F, 2.75F, 8.75F, 9.5F, 9.75F},
       {2, 0.125F, -7.375F, 2.5F, 7.25F},
       {0x403B96D1, 0xC076F11D, 0x411E311D, 0x418A2485, 0x41A6966B},
       {0x00000000, 0x408C6BFD, 0xC26A648C, 0xC27316D4, 0xC26E49CB}},
      {"eliminating without the factor",
       {0.5F, 1.25F, 2.5F, 3.5F, 7.75F, 8.75F},
       {-5.875F, 4.375F, -7.5F, 0.75F, -0.25F, -5.125F},
       {0x420E90A8, 0xC054D13A, 0xBFEAC08B, 0x413366E4, 0xC0AE9AAF, 0xC07CBA72},
       {0x00000000, 0x3FA1CC9A, 0xBF621C4B, 0xC0AB0E08, 0x41A67579, 0x418FF431}},
      {"adding the slope term to the trapezoid first",
       {1, 3.25F, 5.5F, 6, 10.5F},
       {-0.125F, -0.125F, 0.625F, 0.625F, 1},
       {0xBF13A9BD, 0x3EBE5468, 0x3DB8076A, 0xBDA3EB5E, 0x3F85620A},
       {0x00000000, 0xBF2E716A, 0xB1BE3A59, 0x3EA1CFEE, 0x40050A5C}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bit_patterns(spline_derivative(c.x, c.f)), c.slopes) << c.slip;
    EXPECT_EQ(bit_patterns(spline_integral(c.x, c.f)), c.integral) << c.slip;
  }
}

TEST(Splines, FewerThanFourPoints) {
  EXPECT_TRUE(spline_derivative({}, {}).empty());
  EXPECT_TRUE(spline_integral({}, {}).empty());

  const std::vector<float> one_x = {2.5F}, one_f = {-7};
  EXPECT_EQ(spline_derivative(one_x, one_f), std::vector<float>{0});
  EXPECT_EQ(spline_integral(one_x, one_f), std::vector<float>{0});

  // Two points: the straight line, so both slopes are the chord and the integral a trapezoid.
  const std::vector<float> two_x = {1, 3}, two_f = {2, 7};
  EXPECT_EQ(spline_derivative(two_x, two_f), (std::vector<float>{2.5F, 2.5F}));
  EXPECT_EQ(spline_integral(two_x, two_f), (std::vector<float>{0, 9}));

  // Three points: the parabola f = x^2 - x through them, whose slopes and integral are exact
  // in binary for these abscissae.
  const std::vector<float> three_x = {0, 0.5F, 2}, three_f = {0, -0.25F, 2};
  EXPECT_EQ(spline_derivative(three_x, three_f), (std::vector<float>{-1, 0, 3}));
  const std::vector<float> q = spline_integral(three_x, three_f);
  EXPECT_FLOAT_EQ(q[1], 0.5F * 0.5F * 0.5F / 3 - 0.5F * 0.5F / 2);
  EXPECT_FLOAT_EQ(q[2], 8.0F / 3 - 2);
  // Another, f = 3x^2 + x, away from the origin and with uneven spacings, so that every
  // ordinate, spacing and the curvature 3 enter the slopes 6x + 1; its integral x^3 + x^2/2.
  const std::vector<float> uneven_x = {1, 2, 4}, uneven_f = {4, 14, 52};
  EXPECT_EQ(spline_derivative(uneven_x, uneven_f), (std::vector<float>{7, 13, 25}));
  const std::vector<float> uneven_q = spline_integral(uneven_x, uneven_f);
  EXPECT_FLOAT_EQ(uneven_q[1], 8.5F);
  EXPECT_FLOAT_EQ(uneven_q[2], 70.5F);
}

TEST(Splines, CoincidentAbscissaeGiveNonFiniteValuesNotAnError) {
  const std::vector<float> x = {0, 1, 1, 2, 3}, f = {0, 1, 2, 3, 4};
  // The reference model: the zero spacing makes 1/h infinite, and infinity minus infinity in
  // the elimination reaches every slope, so every slope is NaN and so is every partial
  // integral after the first, which is 0.
  const std::vector<float> s = spline_derivative(x, f);
  ASSERT_EQ(s.size(), x.size());
  for (std::size_t k = 0; k < s.size(); ++k)
    EXPECT_TRUE(std::isnan(s[k])) << "slope " << k << " = " << s[k];
  const std::vector<float> q = spline_integral(x, f);
  ASSERT_EQ(q.size(), x.size());
  EXPECT_EQ(q[0], 0.0F);
  for (std::size_t k = 1; k < q.size(); ++k)
    EXPECT_TRUE(std::isnan(q[k])) << "integral " << k << " = " << q[k];
}

TEST(Splines, RefuseOrdinatesShorterThanAbscissae) {
  const std::vector<float> x = {0, 1, 2, 3, 4}, f = {0, 1, 2, 3};
  EXPECT_THROW(spline_derivative(x, f), std::invalid_argument);
  EXPECT_THROW(spline_integral(x, f), std::invalid_argument);
  // A longer f is fine: only its first n values are read.
  EXPECT_EQ(spline_derivative(std::vector<float>{0, 1, 2, 3}, x).size(), 4U);
}

}  // namespace
