#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "kernels/kernel_oracle.hpp"
#include "test_support.hpp"

namespace {

using stirling::path::path_integral;
using testing_support::bit_patterns;
using testing_support::float_ulp;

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
  // Equal and opposite but for rounding: the two directions round each slope and partial sum
  // at different values, a few ulp of the area over the whole path; 8 ulp bounds it.
  EXPECT_NEAR(counterclockwise, -clockwise, 8 * float_ulp * clockwise);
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
    // 8 ulp of the largest value, alpha gamma 11: the ordinates of b are rounded to float, and
    // each partial sum once more when stored.
    EXPECT_NEAR(w[static_cast<std::size_t>(k)], alpha * gamma * static_cast<float>(k),
                8 * float_ulp * 11 * alpha * -gamma);
  }
}

TEST(PathIntegral, SingleSampleAndLengthCheck) {
  EXPECT_EQ(path_integral(std::vector<float>{4}, std::vector<float>{9}), std::vector<float>{0});
  EXPECT_TRUE(path_integral({}, {}).empty());
  const std::vector<float> a = {1, 2, 3, 4, 5}, b = {1, 2, 3, 4};
  EXPECT_THROW(path_integral(a, b), std::invalid_argument);
}

// The kernels against the general routines on the longest paths: the generated oracle
// (kernel_oracle_test.cpp) covers every length class of both widths on shorter ones; here ten
// million points of 32 bits (a million and three under the sanitizers, which covers every block
// shape) and a million of 64, on a random walk and on jumping data, whose blocks run again.
template <class Real>
void expect_the_bits_of_the_general_routines(std::size_t n) {
  for (const kernel_oracle::Kind kind :
       {kernel_oracle::Kind::random_walk, kernel_oracle::Kind::jumps}) {
    const kernel_oracle::Recipe r{n, kind, 20261222, 0, {}, kernel_oracle::Width<Real>::bits};
    SCOPED_TRACE(kernel_oracle::describe(r));
    const kernel_oracle::Path<Real> p = kernel_oracle::make_path<Real>(r);
    std::size_t at = 0;
    EXPECT_TRUE(kernel_oracle::same_bits<Real>(path_integral(p.a, p.b),
                                               kernel_oracle::general_path_integral(p), at))
        << "first difference at " << at;
  }
}

TEST(PathIntegral, LongPathsGiveTheBitsOfTheGeneralRoutines) {
  expect_the_bits_of_the_general_routines<float>(testing_support::longest_oracle_path);
  expect_the_bits_of_the_general_routines<double>(1000000);
}

// A path of more than 2^24 + 1 samples is a valid path, and its index is exact: from
// N = 2^24 + 2 on, a 32-bit index 0, 1, ..., N-1 would hold two equal abscissae (2^24 + 1
// rounds to 2^24) and the general routines would return infinities and NaN from there on. The
// index -(N/2), ..., N-1-(N/2) keeps every value exact in 32 bits and every difference exactly
// 1, which is all the general routines compute with: on it they give the path integral over the
// exact index, and path_integral must give their bits.
TEST(PathIntegral, TheIndexIsExactBeyondTwoToTheTwentyFourPoints) {
  if (testing_support::sanitized_build) {
    // Its kernels' every block shape is covered by shorter paths; the sanitizers would spend a
    // minute on its 2^24 points and find nothing those did not.
    GTEST_SKIP() << "the plain suite runs it";
  }
  constexpr std::size_t n = (std::size_t{1} << 24) + 2;
  ASSERT_EQ(static_cast<float>(n - 1), static_cast<float>(n - 2));
  const kernel_oracle::Recipe r{n, kernel_oracle::Kind::random_walk, 20261223, 0, {}};
  const kernel_oracle::Path<float> p = kernel_oracle::make_path<float>(r);
  std::vector<float> i(n);
  for (std::size_t k = 0; k < n; ++k)
    i[k] = static_cast<float>(static_cast<double>(k) - static_cast<double>(n / 2));
  const std::vector<float> exact = stirling::splines::spline_integral(
      i, kernel_oracle::integrand<float>(p.a, stirling::splines::spline_derivative(i, p.b)));
  const std::vector<float> fast = path_integral(p.a, p.b);
  EXPECT_TRUE(std::isfinite(fast.back())) << fast.back();
  std::size_t at = 0;
  EXPECT_TRUE(kernel_oracle::same_bits<float>(fast, exact, at)) << "first difference at " << at;
}

// Bit patterns of the independent model, tests/reference/cycle_reference.py, on inputs where a
// slip that both the kernels and the general routines could share would move a bit; each was
// found by a search with the model.
TEST(PathIntegral, MatchesTheReferenceModelBitForBit) {
  const struct {
    const char* what;
    std::vector<float> a, b;
    std::vector<std::uint32_t> integral;
  } cases[] = {
      {"spikes 2^30 times their neighbours, whose ordinate differences are inexact in double",
       {1.30087328F, 1.72851217F, 1.66574955F, 1.74842811F, 1.37941492F, 1.70438194F, 1.12339342F,
        1.18325639F, 1.33739686F, 1.40335083F, 1.50032985F},
       {1.1869458F, 1.63163233F, 1.56697083F, 1.53039765F, 1.01058149F, 1.89473057F, 1.69240129F,
        1.52884102F, 2.13938688e+09F, 1.44154978F, 1.38149824e+09F},
       {0x00000000, 0x4AFB9FF1, 0x48C53D79, 0x4BA0A151, 0xCC01A34A, 0x4D01036D, 0xCD20E12D,
        0x4E00E469, 0x4F016B75, 0x4CA8627A, 0x4E9F6B41}},
      {"a straight b, so that the integrand is a itself, on which adding the slope term to the "
       "trapezoid first moves a bit",
       {-0.125F, -0.125F, 0.625F, -0.125F, -0.375F, -0.375F, -0.375F, -0.375F, -0.375F, -0.375F,
        -0.375F, 0.25F, -0.375F, -0.375F, -0.375F, -0.375F, -0.375F, -0.375F, -0.375F},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       {0x00000000, 0xBEABB63F, 0xAF893823, 0x3E9CDD43, 0xBB938255, 0xBEC27E1C, 0xBF414943,
        0xBF908434, 0xBFC100D1, 0xBFEF2ECB, 0xC012FD23, 0xC0144F31, 0xC015A13D, 0xC03106FF,
        0xC0481DED, 0xC0605C75, 0xC0784B67, 0xC088288B, 0xC09425B3}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bit_patterns(path_integral(c.a, c.b)), c.integral) << c.what;
}

}  // namespace
