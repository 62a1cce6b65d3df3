#include "path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "splines.hpp"

namespace {

using path::path_integral;

// The clockwise ellipse b = 1.5 + 0.5 cos(theta), a = 150 - 50 sin(theta), sampled at N points
// with the last repeating the first; its area is 25 pi.
struct Ellipse {
  std::vector<float> a, b;
  explicit Ellipse(int n) {
    for (int k = 0; k < n; ++k) {
      const double theta = 2 * std::numbers::pi * k / (n - 1);
      b.push_back(static_cast<float>(1.5 + 0.5 * std::cos(theta)));
      a.push_back(static_cast<float>(150 - 50 * std::sin(theta)));
    }
  }
};

TEST(PathIntegral, EllipseAreaConvergesAsTheFourthPower) {
  const double area = 25 * std::numbers::pi;
  struct Case {
    int n;
    double low, high;  // bounds on the relative error (w(N) - area) / area
  };
  // About -4e-4 at N = 17, -2e-5 at N = 33, and within a part in a million at N = 65.
  for (const Case c : {Case{17, -6e-4, -2e-4}, Case{33, -3e-5, -1e-5}, Case{65, -3e-6, 3e-6}}) {
    const Ellipse e(c.n);
    const std::vector<float> w = path_integral(e.a, e.b);
    ASSERT_EQ(w.size(), static_cast<std::size_t>(c.n));
    EXPECT_EQ(w.front(), 0.0F);
    const double relative_error = (w.back() - area) / area;
    EXPECT_GT(relative_error, c.low) << "N = " << c.n;
    EXPECT_LT(relative_error, c.high) << "N = " << c.n;
  }
}

TEST(PathIntegral, ReversedPathGivesTheNegativeArea) {
  Ellipse e(33);
  const float clockwise = path_integral(e.a, e.b).back();
  std::reverse(e.a.begin(), e.a.end());
  std::reverse(e.b.begin(), e.b.end());
  const float counterclockwise = path_integral(e.a, e.b).back();
  EXPECT_GT(clockwise, 0);
  // Equal and opposite to within the rounding of the data: a part in a million.
  EXPECT_NEAR(counterclockwise, -clockwise, 1e-6 * clockwise);
}

TEST(PathIntegral, ConstantAlongALinearPath) {
  // a = alpha while b = beta + gamma (k - 1): element k is alpha gamma (k - 1).
  const float alpha = 3.5F, beta = 2, gamma = -0.25F;
  std::vector<float> a, b;
  for (int k = 0; k < 12; ++k) {
    a.push_back(alpha);
    b.push_back(beta + gamma * static_cast<float>(k));
  }
  const std::vector<float> w = path_integral(a, b);
  for (int k = 0; k < 12; ++k) {
    EXPECT_NEAR(w[static_cast<std::size_t>(k)], alpha * gamma * static_cast<float>(k), 1e-6 * 11 * alpha * -gamma);
  }
}

TEST(PathIntegral, SingleSampleAndLengthCheck) {
  EXPECT_EQ(path_integral(std::vector<float>{4}, std::vector<float>{9}), std::vector<float>{0});
  EXPECT_TRUE(path_integral({}, {}).empty());
  const std::vector<float> a = {1, 2, 3, 4, 5}, b = {1, 2, 3, 4};
  EXPECT_THROW(path_integral(a, b), std::invalid_argument);
}

}  // namespace

namespace {

std::vector<float> random_values(std::mt19937& gen, std::size_t n, float low, float high) {
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> v(n);
  for (float& x : v)
    x = value(gen);
  return v;
}

// path_integral takes the unit-spaced index as known (one elimination, no reciprocals); the
// general routines on the explicit index 0, 1, ..., N-1 must give the same bits.
TEST(PathIntegral, SharedUnitSpacedEliminationMatchesTheGeneralRoutinesBitForBit) {
  std::mt19937 gen(20261222);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 300; ++n)
    sizes.push_back(n);
  for (const std::size_t n : {1000U, 4099U, 65536U, 1000003U})
    sizes.push_back(n);
  for (const std::size_t n : sizes) {
    const std::vector<float> a = random_values(gen, n, 50, 5000);
    const std::vector<float> b = random_values(gen, n, 0.01F, 2);
    std::vector<float> i(n);
    for (std::size_t k = 0; k < n; ++k)
      i[k] = static_cast<float>(k);
    std::vector<float> g = splines::spline_derivative(i, b);
    for (std::size_t k = 0; k < n; ++k)
      g[k] = static_cast<float>(double{a[k]} * double{g[k]});
    const std::vector<float> general = splines::spline_integral(i, g);
    const std::vector<float> fast = path_integral(a, b);
    ASSERT_EQ(fast.size(), n);
    ASSERT_EQ(std::memcmp(fast.data(), general.data(), n * sizeof(float)), 0) << "N = " << n;
  }
}

}  // namespace
