// The 64-bit routines: the bits of the independent model, the accuracy of the work on a long
// path, and overloads that leave every 32-bit call as it was. The kernels of both widths meet
// the general routines bit for bit in kernel_oracle_test.cpp.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <type_traits>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>
#include <stirling/splines.hpp>

namespace {

std::vector<std::uint64_t> bit_patterns(const std::vector<double>& values) {
  std::vector<std::uint64_t> b;
  for (const double x : values)
    b.push_back(std::bit_cast<std::uint64_t>(x));
  return b;
}

// Bit patterns of tests/reference/cycle_reference.py wide-bits: the model keeps every double
// it stores, so a regrouping of any product or sum, which 32-bit results can absorb, shows.
TEST(Wide, RoutinesGiveTheBitsOfTheModel) {
  const std::vector<double> x = {0.0, 0.7, 1.9, 2.2, 4.0, 3.1, 5.5};
  const std::vector<double> f = {1.0, -2.5, 3.25, 0.1, 7.0, -1.3, 2.0};
  EXPECT_EQ(bit_patterns(stirling::splines::spline_derivative(x, f)),
            (std::vector<std::uint64_t>{0xC0338C20E2FF7C37, 0x40161148EAF8CA3B, 0xC01F1CF3794A1AA3,
                                        0xC023ADF8C5C277EB, 0x401BB4EA7901BE52, 0x402423E3B5F33A36,
                                        0xC0319D59F1DB3C90}));
  EXPECT_EQ(bit_patterns(stirling::splines::spline_integral(x, f)),
            (std::vector<std::uint64_t>{0x0000000000000000, 0xBFF8C67AFEF36487, 0x3FDFCE360C60F21C,
                                        0x3FF03D1F5FCD3392, 0x40070618E0A81D07, 0x3FB9CDC7FBB6F4A8,
                                        0x402C757DEE3467D4}));
  const std::vector<double> t = {600.0, 712.5, 803.25, 850.0, 790.1, 640.7,
                                 480.3, 377.0, 352.9,  420.6, 600.0};
  const std::vector<double> rho = {7.4, 7.9, 9.1, 11.3, 13.8, 15.4, 14.2, 12.0, 9.9, 8.2, 7.4};
  std::vector<double> v;
  for (const double r : rho)
    v.push_back(1 / r);
  const std::vector<double> p = stirling::equation_of_state::pressure(t, rho);
  EXPECT_EQ(bit_patterns(p),
            (std::vector<std::uint64_t>{0x4093D75C28F5C28F, 0x4099274A3D70A3D6, 0x40A05513AFB7E90F,
                                        0x40A5760F5C28F5C2, 0x40A85CBBBD7B2032, 0x40A60BCC5436B8FA,
                                        0x409E7A609FE86833, 0x40943774BC6A7EF9, 0x408F399BC5586445,
                                        0x408ED3210385C67D, 0x4093D75C28F5C28F}));
  EXPECT_EQ(bit_patterns(stirling::path::path_integral(p, v)),
            (std::vector<std::uint64_t>{0x0000000000000000, 0xC02771B22B326169, 0xC045B88ED6EB3AE9,
                                        0xC0576FD3198F6FE8, 0xC061DE0C09207DDE, 0xC06482B2EEB10A42,
                                        0xC0632BDD25DF78E3, 0xC06092508D5D3118, 0xC05C34FEFDB47AE6,
                                        0xC0572565892A42F1, 0xC053A831861339B4}));
}

// The clockwise ellipse of area 25 pi over N samples, the last repeating the first.
double ellipse_work(std::size_t n) {
  std::vector<double> a(n), b(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double theta = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n - 1);
    a[k] = 150 - 50 * std::sin(theta);
    b[k] = 1.5 + 0.5 * std::cos(theta);
  }
  return stirling::path::path_integral(a, b).back();
}

// The error of the work is the spline's, which falls as N^-4 (about 2e-15 at N = 10^4, from
// the -2e-5 at N = 33 scaled by (32/9999)^4), plus the rounding. The running sum is
// compensated: its output s + c stays within about two units of the last place of the work
// (2^-46 on 25 pi = 78.5, 0.8 units of 2^-52 relative to it), and the roundings of the terms
// themselves, each about 2^-53 of a term of size 300/N, add like a random walk to some 2^-53
// 300 / sqrt(N), 10^-17 of the work at most. So the bound is the spline's error plus 4 units of
// 2^-52: ahead of a plain running sum, whose dropped slope corrections leave 10^-13 at 10^6.
TEST(Wide, TheWorkOfALongEllipseKeepsDoubleAccuracy) {
  const double area = 25 * std::numbers::pi;
  for (const std::size_t n : {10000U, 1000000U, 10000000U}) {
    const double relative_error = (ellipse_work(n) - area) / area;
    const double truncation = 2e-5 * std::pow(32.0 / static_cast<double>(n - 1), 4);
    const double bound = truncation + 4 * std::ldexp(1.0, -52);
    EXPECT_LT(std::fabs(relative_error), bound) << "N = " << n;
  }
}

// A running integral of 64-bit data whose sum overflows is +infinity from there on, as a plain
// sum gives, not the NaN that the compensation's inf - inf would make: every term here is
// exactly M/2 (M the largest double: the ordinates are constant at M/2, or the path's b is
// the index itself, whose slopes are 1, and its a is M/2), so the sums are 0, M/2, M, then
// infinity.
TEST(Wide, AnOverflowingSumIsInfinite) {
  constexpr double m = std::numeric_limits<double>::max();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> expected = {0, m / 2, m, inf, inf};
  const std::vector<double> x = {0, 1, 2, 3, 4};
  const std::vector<double> half_max(5, m / 2);
  EXPECT_EQ(stirling::splines::spline_integral(x, half_max), expected);
  EXPECT_EQ(stirling::path::path_integral(half_max, x), expected);
}

// Every call that named the 32-bit routines still does, braced empty lists included, and arrays
// of doubles of any kind reach the 64-bit ones.
TEST(Wide, OverloadsPickTheWidthOfTheArguments) {
  static_assert(
      std::is_same_v<decltype(stirling::path::path_integral({}, {})), std::vector<float>>);
  static_assert(
      std::is_same_v<decltype(stirling::splines::spline_derivative({}, {})), std::vector<float>>);
  static_assert(
      std::is_same_v<decltype(stirling::splines::spline_integral({}, {})), std::vector<float>>);
  static_assert(
      std::is_same_v<decltype(stirling::equation_of_state::pressure({}, {})), std::vector<float>>);
  const std::vector<float> f32 = {1, 2, 3, 4};
  const std::vector<double> f64 = {1, 2, 3, 4};
  const std::array<double, 4> array64 = {1, 2, 3, 4};
  static_assert(
      std::is_same_v<decltype(stirling::path::path_integral(f32, f32)), std::vector<float>>);
  EXPECT_EQ(stirling::path::path_integral(f64, f64),
            stirling::path::path_integral(std::span<const double>(f64),
                                          std::span<const double>(array64)));
  EXPECT_EQ(stirling::path::path_integral(f64, f64).size(), 4U);
  EXPECT_TRUE(stirling::path::path_integral(std::vector<double>{}, std::vector<double>{}).empty());
  EXPECT_THROW(stirling::path::path_integral(f64, std::vector<double>{1, 2}),
               std::invalid_argument);
  EXPECT_THROW(stirling::equation_of_state::pressure(f64, std::vector<double>{1}),
               std::invalid_argument);
}

}  // namespace
