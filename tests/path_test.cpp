#include "path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "splines.hpp"
#include "test_support.hpp"
#include "unit_spline.hpp"

namespace {

using path::path_integral;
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

// The path integral as it is defined: the general routines on the explicit index 0, 1, ...,
// N-1, with the integrand rounded to float between them.
std::vector<float> path_integral_by_general_routines(const std::vector<float>& a,
                                                     const std::vector<float>& b) {
  const std::size_t n = a.size();
  std::vector<float> i(n);
  for (std::size_t k = 0; k < n; ++k)
    i[k] = static_cast<float>(k);
  std::vector<float> g = splines::spline_derivative(i, b);
  for (std::size_t k = 0; k < n; ++k)
    g[k] = static_cast<float>(double{a[k]} * double{g[k]});
  return splines::spline_integral(i, g);
}

enum class Data { random, random_walk, quantized, jumps };

struct Path {
  std::vector<float> a, b;
};

// Samples of each kind: uniform values; a random walk, whose slopes wander over a wide range;
// quantized values (whole numbers, eighths), whose sums and quotients fall on short binary
// fractions and so near the half-way points between floats; and runs of 64 values near 1e30 or
// near 1e-30, after whose jumps down a sweep started from a guess has not settled in its lead.
Path sample(Data kind, std::size_t n, std::mt19937& gen) {
  std::uniform_real_distribution<float> unit(0, 1);
  Path p{std::vector<float>(n), std::vector<float>(n)};
  float a = 1000, b = 1, scale = 1;
  for (std::size_t k = 0; k < n; ++k) {
    switch (kind) {
      case Data::random:
        p.a[k] = 50 + 4950 * unit(gen);
        p.b[k] = 0.01F + 2 * unit(gen);
        break;
      case Data::random_walk:
        p.a[k] = a += unit(gen) - 0.5F;
        p.b[k] = b += unit(gen) - 0.5F;
        break;
      case Data::quantized:
        p.a[k] = static_cast<float>(1 + gen() % 100);
        p.b[k] = static_cast<float>(gen() % 17) / 8;
        break;
      case Data::jumps:
        if (k % 64 == 0) scale = unit(gen) < 0.5F ? 1e30F : 1e-30F;
        p.a[k] = 1 + unit(gen);
        p.b[k] = scale * (1 + unit(gen));
        break;
    }
  }
  return p;
}

// The kernels' paths: the one this processor takes (AVX2 lanes for the forward sweeps of
// 32-bit data where it has them), and the plain instruction set alone, as on a processor
// without AVX2. Both must give the same bits.
struct KernelPath {
  bool plain;
  const char* name;
};
constexpr KernelPath kernel_paths[] = {{false, "this processor's kernels"},
                                       {true, "plain kernels"}};

// While it lives, the kernels on this thread take the given path.
class UsingKernels {
 public:
  explicit UsingKernels(const KernelPath& path) { unit_spline::use_plain_kernels(path.plain); }
  ~UsingKernels() { unit_spline::use_plain_kernels(false); }
  UsingKernels(const UsingKernels&) = delete;
  UsingKernels& operator=(const UsingKernels&) = delete;
};

// path_integral runs unit-spaced kernels (a constant elimination, fused passes, products by a
// reciprocal pivot, sweeps cut into blocks started from a guess, in vector lanes or plain); the
// general routines on the explicit index must give the same bits on every path, at every
// length that shapes those kernels differently (the table of the first rows, blocks too short
// to cut, plain blocks, vector blocks, blocks with a remainder) and on data that take their
// slow paths: values outside the float range, which divide, and blocks whose guess had not
// settled, which run again.
TEST(PathIntegral, UnitSpacedKernelsGiveTheBitsOfTheGeneralRoutines) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 300; ++n)
    sizes.push_back(n);
  // 4625 and 4626 points leave 4607 and 4608 steps through the fixed rows, either side of the
  // vector blocks' threshold; 4689 and 10000 leave remainders after the blocks.
  for (const std::size_t n : {1000U, 4099U, 4625U, 4626U, 4689U, 10000U, 65536U, 1000003U})
    sizes.push_back(n);
  struct Kind {
    Data data;
    const char* name;
  };
  for (const KernelPath& path : kernel_paths) {
    SCOPED_TRACE(path.name);
    const UsingKernels using_kernels(path);
    for (const Kind kind : {Kind{Data::random, "random"}, Kind{Data::random_walk, "random walk"},
                            Kind{Data::quantized, "quantized"}, Kind{Data::jumps, "jumps"}}) {
      SCOPED_TRACE(kind.name);
      std::mt19937 gen(20261222);
      const unit_spline::SlowPaths before = unit_spline::slow_paths();
      // Ten million points once, on this processor's path: the plain blocks are the same at
      // a million.
      std::vector<std::size_t> lengths = sizes;
      if (!path.plain) lengths.push_back(10000000U);
      for (const std::size_t n : lengths) {
        const Path p = sample(kind.data, n, gen);
        const std::vector<float> general = path_integral_by_general_routines(p.a, p.b);
        const std::vector<float> fast = path_integral(p.a, p.b);
        ASSERT_EQ(fast.size(), n);
        const auto [differ, _] =
            std::mismatch(fast.begin(), fast.end(), general.begin(), [](float x, float y) {
              return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
            });
        ASSERT_EQ(differ, fast.end())
            << "N = " << n << ", first difference at " << differ - fast.begin();
      }
      const unit_spline::SlowPaths after = unit_spline::slow_paths();
      if (kind.data == Data::jumps) {
        EXPECT_GT(after.block_reruns, before.block_reruns);
      } else {
        EXPECT_EQ(after.block_reruns, before.block_reruns) << "the guesses should settle";
      }
    }
  }
}

// The slopes alone, where a path integral can hide a fault: after a jump from 1e30 down to
// 1e-30 the running sum is too large for a wrong tiny slope to reach its bits. Both kernel
// results of a slope solve must be the bits of spline_derivative on the index, on every path.
TEST(PathIntegral, UnitSpacedSlopeKernelsGiveTheBitsOfSplineDerivative) {
  for (const KernelPath& path : kernel_paths) {
    SCOPED_TRACE(path.name);
    const UsingKernels using_kernels(path);
    std::mt19937 gen(7);
    for (const std::size_t n : {4U, 20U, 3100U, 4626U, 65536U, 1000003U}) {
      for (const Data kind : {Data::random, Data::jumps}) {
        const Path p = sample(kind, n, gen);
        std::vector<float> i(n);
        for (std::size_t k = 0; k < n; ++k)
          i[k] = static_cast<float>(k);
        const std::vector<float> slopes = splines::spline_derivative(i, p.b);
        std::vector<float> g(n);
        for (std::size_t k = 0; k < n; ++k)
          g[k] = static_cast<float>(double{p.a[k]} * double{slopes[k]});

        std::vector<float> d(n), kernel_g(n);
        unit_spline::forward_sweep(p.b, d);
        unit_spline::back_substitution_times(d, p.a, kernel_g);
        EXPECT_EQ(bit_patterns(kernel_g), bit_patterns(g)) << "N = " << n;
        unit_spline::back_substitution_in_place(d, p.b);
        EXPECT_EQ(bit_patterns(d), bit_patterns(slopes)) << "N = " << n;
      }
    }
  }
}

// Each block of the forward sweep, forced in turn to run again. A jump of b from 1 up to a
// constant 1e30 gives right-hand sides near 3e30 at the jump and 0 after it, so that the swept
// values shrink by about 0.27 a step and stay normal floats for some 120 steps: a block that
// begins 120 steps after such a jump starts its lead inside the constant stretch, where its
// guess 0 stays 0 while the carried value is not 0, and must run again. Every block on every
// path, for a length whose blocks divide the steps evenly and one with a remainder, and the
// slopes of b against spline_derivative (the slope solve is where the rerun happens).
TEST(PathIntegral, EveryBlockOfTheForwardSweepRunsAgainWithTheSameBits) {
  std::mt19937 gen(20261223);
  std::uniform_real_distribution<float> unit(1, 2);
  for (const KernelPath& path : kernel_paths) {
    SCOPED_TRACE(path.name);
    const UsingKernels using_kernels(path);
    for (const std::size_t n : {6162U, 9000U}) {
      const unit_spline::BlockLayout blocks = unit_spline::forward_blocks(n);
      ASSERT_GT(blocks.blocks, 1U) << "N = " << n;
      std::vector<float> i(n);
      for (std::size_t k = 0; k < n; ++k)
        i[k] = static_cast<float>(k);
      for (std::size_t j = 1; j < blocks.blocks; ++j) {
        Path p{std::vector<float>(n), std::vector<float>(n)};
        const std::size_t begin = blocks.first + j * blocks.length;
        for (std::size_t k = 0; k < n; ++k) {
          p.a[k] = unit(gen);
          p.b[k] = k + 120 >= begin && k < begin + 8 ? 1e30F : unit(gen);
        }
        const unit_spline::SlowPaths before = unit_spline::slow_paths();
        std::vector<float> d(n);
        unit_spline::forward_sweep(p.b, d);
        EXPECT_GT(unit_spline::slow_paths().block_reruns, before.block_reruns)
            << "N = " << n << ", block " << j;
        unit_spline::back_substitution_in_place(d, p.b);
        EXPECT_EQ(bit_patterns(d), bit_patterns(splines::spline_derivative(i, p.b)))
            << "N = " << n << ", block " << j;
        EXPECT_EQ(bit_patterns(path_integral(p.a, p.b)),
                  bit_patterns(path_integral_by_general_routines(p.a, p.b)))
            << "N = " << n << ", block " << j;
      }
    }
  }
}

// The running sum rounds each sum to float in the integer unit, checked at every step against
// the conversion, and runs a batch again in order where the two differ: at ties and outside the
// normal float range. On ordinates that put the sums there (subnormal, past the largest float,
// whole numbers past 2^24 whose half-integer sums fall on ties) and on ordinary ones, the
// kernel must give the bits of spline_integral on the index, whose slopes it is handed; the
// batches of 256 steps (from 1024 points on) are covered whole, cut short, and with the rerun
// in the first, a middle and the last of them; below 1024 points the sum runs in order.
TEST(PathIntegral, RunningSumRoundedInTheIntegerUnitGivesTheBitsOfSplineIntegral) {
  enum class Data { ordinary, subnormal, past_the_largest_float, ties };
  struct Case {
    const char* what;
    Data data;
    std::size_t reached;  // the sums leave the easy range from here on
  };
  // Ties: ordinates of 1 after two of 1.5 2^23 make sums of even numbers above 2^24 plus 1 once
  // the slopes have fallen to 0 (some 100 steps on), each half-way between two floats.
  const Case cases[] = {
      {"ordinary", Data::ordinary, 0},
      {"subnormal sums in the first batch", Data::subnormal, 1},
      {"sums past the largest float in a middle batch", Data::past_the_largest_float, 601},
      {"sums on ties in the last batches", Data::ties, 850},
  };
  std::mt19937 gen(20261224);
  std::uniform_real_distribution<float> unit(1, 2);
  for (const std::size_t n : {2U, 1000U, 1024U, 1100U, 1300U}) {
    for (const Case& c : cases) {
      std::vector<float> i(n), f(n);
      for (std::size_t k = 0; k < n; ++k) {
        i[k] = static_cast<float>(k);
        switch (c.data) {
          case Data::ordinary:
            f[k] = unit(gen);
            break;
          case Data::subnormal:
            f[k] = k < 300 ? 1e-42F * unit(gen) : unit(gen);
            break;
          case Data::past_the_largest_float:
            f[k] = k >= 600 && k < 700 ? 3e37F * unit(gen) : unit(gen);
            break;
          case Data::ties:
            f[k] = k == 700 || k == 701 ? 0x1.8p23F : 1;
            break;
        }
      }
      const std::vector<float> slopes = splines::spline_derivative(i, f);
      const unit_spline::SlowPaths before = unit_spline::slow_paths();
      std::vector<float> q = f;
      unit_spline::running_integral(q, slopes);
      EXPECT_EQ(bit_patterns(q), bit_patterns(splines::spline_integral(i, f)))
          << c.what << ", N = " << n;
      const bool reached = c.data != Data::ordinary && n >= 1024 && n > c.reached;
      EXPECT_EQ(unit_spline::slow_paths().sum_reruns > before.sum_reruns, reached)
          << c.what << ", N = " << n;
    }
  }
}

// The blocked back substitution multiplies by the reciprocal of the pivot and divides only when
// the product lies within a few units of a point half-way between two floats; a shorter one
// divides at every step. Each quantized sample here (found by a search over seeds: about two
// in a million samples qualify) holds a step at which the product rounds to another float than
// the quotient, so the bits agree only if that step divides: one long enough for the blocked
// sweeps, where the division is the exception, and one just too short for them.
TEST(PathIntegral, ProductByTheReciprocalPivotDividesNearAHalfWayPoint) {
  const struct {
    unsigned seed;
    std::size_t n;
    bool blocked;
  } cases[] = {{235337, 3100, true}, {1892005, 3000, false}};
  for (const auto& c : cases) {
    std::mt19937 gen(c.seed);
    const Path p = sample(Data::quantized, c.n, gen);
    const unit_spline::SlowPaths before = unit_spline::slow_paths();
    const std::vector<float> fast = path_integral(p.a, p.b);
    if (c.blocked) {
      EXPECT_GT(unit_spline::slow_paths().divisions, before.divisions);
    }
    EXPECT_EQ(bit_patterns(fast), bit_patterns(path_integral_by_general_routines(p.a, p.b)))
        << "seed " << c.seed;
    // The slopes of b too: a path integral can absorb a slope one bit off.
    std::vector<float> i(c.n), d(c.n);
    for (std::size_t k = 0; k < c.n; ++k)
      i[k] = static_cast<float>(k);
    unit_spline::forward_sweep(p.b, d);
    unit_spline::back_substitution_in_place(d, p.b);
    EXPECT_EQ(bit_patterns(d), bit_patterns(splines::spline_derivative(i, p.b)))
        << "seed " << c.seed;
  }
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
