// The unit-spaced kernels and path_integral against the general routines on the explicit index,
// bit for bit (kernel_oracle.hpp), over generated paths of both stored widths: every length
// class, a re-run forced in every block of every blocked sweep, a slope below the normal range
// at every telling step (where 32-bit data force the division), and specials at every telling
// place. Built twice: against the library itself, and against a copy of the kernels that counts
// its slow paths (STIRLING_COUNT_SLOW_PATHS), where each forced path is also shown taken.
// STIRLING_TEST_SEED in the environment moves every seed, for longer hunts (make explore).

#include "kernel_oracle.hpp"

#include <gtest/gtest.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/kernels/unit_spline.hpp"

namespace {

using kernel_oracle::describe;
using kernel_oracle::first_blocked_n;
using kernel_oracle::first_vector_n;
using kernel_oracle::Kind;
using kernel_oracle::make_path;
using kernel_oracle::mismatches;
using kernel_oracle::Path;
using kernel_oracle::Recipe;
using kernel_oracle::Special;
using kernel_oracle::Width;
using unit_spline::FixedRowSweep;
using unit_spline::lanes;

// The instruction set of the kernels in this run, from STIRLING_TEST_LANES in a test build
// (CTest runs the counting copy once a path: as the processor chooses, and forced to avx2 and
// to plain): every path this processor can run meets the oracle, and every test of one it
// cannot run is reported as not run. Returns why not, or "".
std::string force_the_lanes_of_this_run() {
#ifdef STIRLING_COUNT_SLOW_PATHS
  const char* text = std::getenv("STIRLING_TEST_LANES");
  const std::string lanes = text == nullptr ? "chosen" : text;
  using unit_spline::VectorLanes;
  if (lanes == "avx512" || lanes == "avx2") {
    if (!unit_spline::vector_kernels_built) return "the vector kernels are not built";
    if (lanes == "avx512" && !unit_spline::avx512_here()) return "this processor has no AVX-512";
    if (!unit_spline::avx2_here()) return "this processor has no AVX2";
    const bool wide = lanes == "avx512";
    unit_spline::force_lanes(wide ? unit_spline::Lanes::avx512 : unit_spline::Lanes::avx2);
    kernel_oracle::widest_lanes_forced = wide ? VectorLanes::avx512 : VectorLanes::avx2;
  } else if (lanes == "plain") {
    unit_spline::force_lanes(unit_spline::Lanes::plain);
    kernel_oracle::widest_lanes_forced = VectorLanes::none;
  } else if (lanes != "chosen") {
    return "STIRLING_TEST_LANES is chosen, avx512, avx2 or plain, not " + lanes;
  }
#endif
  return "";
}
const std::string lanes_missing = force_the_lanes_of_this_run();

// Every test of the suite runs on the lanes of the run, or is not run.
class OnTheLanesOfThisRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!lanes_missing.empty()) GTEST_SKIP() << lanes_missing;
  }
};

std::uint32_t seed_base() {
  const char* text = std::getenv("STIRLING_TEST_SEED");
  return text == nullptr ? 20261223U : static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0));
}

// Each seed of a run: the base moved by the case's own number.
std::uint32_t seed(std::uint32_t k) {
  return seed_base() + k * 7919U;
}

// A recipe of the stored width Real.
template <class Real>
Recipe recipe(std::size_t n, Kind kind, std::uint32_t seed, std::size_t place = 0,
              std::vector<Special> specials = {}) {
  return {n, kind, seed, place, std::move(specials), Width<Real>::bits};
}

void expect_same_bits(const Recipe& r) {
  SCOPED_TRACE(describe(r));
  EXPECT_EQ(mismatches(r), "");
}

using KernelOracleCases = OnTheLanesOfThisRun;

// Each test of the suite runs on 32-bit and on 64-bit data.
template <class Real>
class KernelOracle : public OnTheLanesOfThisRun {};
struct WidthName {
  template <class Real>
  static std::string GetName(int /*index*/) {
    return std::to_string(Width<Real>::bits) + "_bits";
  }
};
using Widths = testing::Types<float, double>;
TYPED_TEST_SUITE(KernelOracle, Widths, WidthName);

// The lengths that shape the kernels differently: every short length (the table of the first
// rows, the end equations meeting it), the blocked threshold and every remainder of the blocks
// (whose length is a multiple of 4, so 32 remainders), the same for the vector blocks (48), the
// wide vector blocks (128) and the wide back blocks (64), a change of the kept values' spacing,
// and a few long ones.
std::vector<std::size_t> length_classes() {
  std::vector<std::size_t> n;
  for (std::size_t k = 1; k <= 300; ++k)
    n.push_back(k);
  for (const auto& [first, shape] :
       {std::pair{first_blocked_n, unit_spline::plain_blocks},
        std::pair{first_vector_n, unit_spline::vector_blocks},
        std::pair{kernel_oracle::first_wide_vector_n, unit_spline::wide_vector_blocks},
        std::pair{kernel_oracle::first_wide_back_n, unit_spline::wide_back_blocks}}) {
    for (std::size_t k = first - 3; k < first + shape.blocks * shape.multiple + 2; ++k)
      n.push_back(k);
  }
  for (const std::size_t q : {first_blocked_n / unit_spline::kept + 1, std::size_t{100}}) {
    for (const std::size_t k :
         {q * unit_spline::kept - 1, q * unit_spline::kept, q * unit_spline::kept + 1})
      n.push_back(k);
  }
  for (const std::size_t k : {4099U, 10007U, 65536U, 100003U})
    n.push_back(k);
  return n;
}

#ifdef STIRLING_COUNT_SLOW_PATHS
// The slow paths one kernel takes on its own.
template <class F>
unit_spline::SlowPaths slow_paths_of(F kernel) {
  unit_spline::reset_slow_paths();
  kernel();
  return unit_spline::slow_paths();
}

// 64-bit data store the quotient of every step of the back substitution, and count no division.
template <class Real>
void expect_no_counted_division_if_wide(const unit_spline::SlowPaths& taken) {
  if constexpr (Width<Real>::bits == 64) {
    EXPECT_EQ(taken.divisions, 0U);
  }
}

// The slow paths of each back substitution of the swept d of b.
struct BackPaths {
  unit_spline::SlowPaths times, in_place, forward;
};
template <class Real>
BackPaths slow_paths_of_b(const Path<Real>& p) {
  const std::size_t n = p.b.size();
  std::vector<Real> d(n), g(n);
  BackPaths paths;
  paths.forward = slow_paths_of([&] { unit_spline::forward_sweep(p.b, d); });
  std::vector<Real> d_again = d;
  paths.times = slow_paths_of([&] {
    unit_spline::back_substitution_times(std::span<const Real>(d), p.a, std::span<Real>(g));
  });
  paths.in_place = slow_paths_of(
      [&] { unit_spline::back_substitution_in_place(std::span<Real>(d_again), p.b); });
  for (const auto& taken : {paths.times, paths.in_place})
    expect_no_counted_division_if_wide<Real>(taken);
  return paths;
}

// What the blocks of a plain kind do: on most data the guesses settle, so that the blocked
// sweeps run each step once; some blocks run again on jumping data, and on flat data of 64
// bits, where a guess of 0 stays 0 and the carried value shrinks towards it by 0.268 a step
// but takes some 560 steps from 1 to the bottom of the double range.
enum class Reruns { none, some, any };
template <class Real>
Reruns reruns_of(Kind kind) {
  switch (kind) {
    case Kind::jumps:
      return Reruns::some;
    case Kind::flat:
      return Width<Real>::bits == 64 ? Reruns::some : Reruns::none;
    case Kind::wide:
      return Reruns::any;
    default:
      return Reruns::none;
  }
}
#endif

TYPED_TEST(KernelOracle, EveryLengthClassOnEveryKindOfData) {
  using Real = TypeParam;
  std::uint32_t k = 0;
  for (const Kind kind :
       {Kind::random, Kind::random_walk, Kind::quantized, Kind::jumps, Kind::wide, Kind::flat}) {
#ifdef STIRLING_COUNT_SLOW_PATHS
    unit_spline::reset_slow_paths();
#endif
    for (const std::size_t n : length_classes()) {
      // Two seeds of every kind, one on the longest lengths.
      const int seeds = n > 20000 ? 1 : 2;
      for (int s = 0; s < seeds; ++s)
        expect_same_bits(recipe<Real>(n, kind, seed(++k)));
    }
#ifdef STIRLING_COUNT_SLOW_PATHS
    const unit_spline::SlowPaths taken = unit_spline::slow_paths();
    SCOPED_TRACE(kernel_oracle::kind_name(kind));
    if (reruns_of<Real>(kind) == Reruns::some) {
      EXPECT_GT(taken.block_reruns, 0U);
    } else if (reruns_of<Real>(kind) == Reruns::none) {
      EXPECT_EQ(taken.block_reruns, 0U) << "the guesses should settle";
    }
    expect_no_counted_division_if_wide<Real>(taken);
#endif
  }
}

// Lengths at which the lowest equation of block j of the back substitution (in this run's
// blocks), the first one a re-run of back_substitution_in_place must find again, lies at the
// given offset from a kept value of d: the search for its d then starts at that kept value,
// just after it, or a whole spacing before.
template <class Real>
std::vector<std::size_t> kept_alignments(std::size_t j) {
  std::vector<std::size_t> found;
  for (const std::size_t offset : {0U, 1U, 2U}) {
    for (std::size_t n = first_blocked_n; n < first_blocked_n + 12000; ++n) {
      const FixedRowSweep g = kernel_oracle::back_geometry<Real>(n);
      if (j >= g.blocks()) continue;
      const std::size_t lo = g.back_equation(g.block_end(j) - 1);
      const std::size_t spacing = g.kept_spacing();
      const std::size_t want = offset == 2 ? spacing - 1 : offset;
      if ((lo - 1) % spacing == want) {
        found.push_back(n);
        break;
      }
    }
  }
  return found;
}

// Values near huge up to the lead of the chosen block and near tiny after it (or the other way
// round for the back substitution; Width gives the scales of each width): the block's guess
// cannot settle, every other one does. Every block of the blocks the sweep takes here: the
// forward sweep of 32-bit data in vector blocks, and its back substitutions in wide back
// blocks, where this processor runs them, from their threshold on.
TYPED_TEST(KernelOracle, ForcedRerunInEveryBlockOfEverySweep) {
  using Real = TypeParam;
  std::uint32_t k = 0;
  constexpr std::size_t most_blocks =
      std::max({lanes, unit_spline::vector_blocks.blocks, unit_spline::wide_vector_blocks.blocks,
                unit_spline::wide_back_blocks.blocks});
  for (std::size_t j = 1; j < most_blocks; ++j) {
    std::vector<std::size_t> lengths = {first_blocked_n,
                                        first_blocked_n + lanes - 1,
                                        first_vector_n,
                                        first_vector_n + 47,
                                        kernel_oracle::first_wide_vector_n,
                                        kernel_oracle::first_wide_vector_n + 127,
                                        kernel_oracle::first_wide_back_n,
                                        kernel_oracle::first_wide_back_n + 63,
                                        20011};
    for (const std::size_t n : kept_alignments<Real>(j))
      lengths.push_back(n);
    for (const std::size_t n : lengths) {
      for (const Kind kind : {Kind::rerun_forward, Kind::rerun_back}) {
        const FixedRowSweep g = kind == Kind::rerun_forward
                                    ? kernel_oracle::forward_geometry<Real>(n)
                                    : kernel_oracle::back_geometry<Real>(n);
        if (j >= g.blocks()) continue;
        for (int s = 0; s < 2; ++s) {
          const Recipe r = recipe<Real>(n, kind, seed(++k), j);
          SCOPED_TRACE(describe(r));
          const Path<Real> p = make_path<Real>(r);
          EXPECT_EQ(mismatches(p), "");
#ifdef STIRLING_COUNT_SLOW_PATHS
          const BackPaths paths = slow_paths_of_b(p);
          const unsigned block = 1U << j;
          // That block alone, once.
          if (kind == Kind::rerun_forward) {
            EXPECT_EQ(paths.forward.rerun_blocks, block);
            EXPECT_EQ(paths.forward.block_reruns, 1U);
            EXPECT_EQ(paths.times.rerun_blocks, 0U);
          } else {
            EXPECT_EQ(paths.forward.rerun_blocks, 0U);
            for (const auto& taken : {paths.times, paths.in_place}) {
              EXPECT_EQ(taken.rerun_blocks, block);
              EXPECT_EQ(taken.block_reruns, 1U);
            }
          }
#endif
        }
      }
    }
  }
}

// The smallest miss: values near H up to the first equation of block j's guess, near 1e-30 from
// the next on, with H chosen (by a search over scales on this seed) so that the guess ends one
// unit in the last place away from the value carried into the block, and the first value the
// block stores from it is another float than the true one. The block must run again, and the
// bits must still agree: a comparison any looser than bit for bit would keep the block.
TEST_F(KernelOracleCases, AGuessOneUnitOffRunsAgain) {
  constexpr std::size_t n = first_blocked_n;
  const FixedRowSweep g{n};
  for (const auto& [j, huge] :
       {std::pair{std::size_t{2}, 0x1.f5d58ap+56F}, std::pair{std::size_t{3}, 0x1.b5144ap+56F},
        std::pair{std::size_t{5}, 0x1.dbd9a4p+59F}, std::pair{std::size_t{6}, 0x1.bf429ap+56F},
        std::pair{std::size_t{7}, 0x1.634578p+56F}}) {
    SCOPED_TRACE("block " + std::to_string(j));
    const std::size_t edge = g.forward_equation(g.block_begin(j) - unit_spline::lead);
    std::mt19937 gen(12345);
    Path<float> p{std::vector<float>(n), std::vector<float>(n)};
    for (std::size_t k = 0; k < n; ++k) {
      p.a[k] = 1 + kernel_oracle::unit_real<float>(gen);
      p.b[k] = kernel_oracle::near(gen, k < edge ? huge : 1e-30F);
    }
    EXPECT_EQ(mismatches(p), "");
#ifdef STIRLING_COUNT_SLOW_PATHS
    EXPECT_EQ(slow_paths_of_b(p).forward.rerun_blocks, 1U << j);
#endif
  }
}

// b = sigma (k - k0)^2, whose slope vanishes at equation k0 alone, below the normal range of
// the width: for 32-bit data the product by the reciprocal pivot leaves the normal float range
// there, and that step must divide; 64-bit data divide at every step. k0 runs over each block's
// first and last step and its guess's start, in both directions, and the ends of the fixed rows.
TYPED_TEST(KernelOracle, SlopeBelowTheNormalRangeAtEveryTellingStep) {
  using Real = TypeParam;
  std::uint32_t k = 0;
  for (const std::size_t n : {first_blocked_n, first_blocked_n + lanes - 1, std::size_t{9001}}) {
    for (const std::size_t k0 : kernel_oracle::telling_places_here<Real>(n)) {
      const Recipe r = recipe<Real>(n, Kind::fallback, seed(++k), k0);
      SCOPED_TRACE(describe(r));
      const Path<Real> p = make_path<Real>(r);
      EXPECT_EQ(mismatches(p), "");
#ifdef STIRLING_COUNT_SLOW_PATHS
      const BackPaths paths = slow_paths_of_b(p);
      if (k0 >= unit_spline::steady && k0 <= n - 2) {
        // The fixed rows of the blocked sweep: equation k0 divides, and no other, once in its
        // block and at most once more in the guess of the block below.
        for (const auto& taken : {paths.times, paths.in_place}) {
          if constexpr (Width<Real>::bits == 32) {
            EXPECT_GE(taken.divisions, 1U);
            EXPECT_LE(taken.divisions, 2U);
            EXPECT_EQ(taken.lowest_division, k0);
            EXPECT_EQ(taken.highest_division, k0);
          }
          EXPECT_EQ(taken.rerun_blocks, 0U);
        }
      }
#endif
    }
  }
}

// The product by the reciprocal pivot divides when it lies within a few units of a point
// half-way between two floats. Each quantized sample here (found by a search over seeds: about
// two in a million samples qualify) holds a step at which the product rounds to another float
// than the quotient, so the bits agree only if that step divides: two long enough for the
// blocked sweeps, where the division is the exception, and one just too short for them. The
// reciprocal of the pivot is rounded down, by 0.6 2^-53 of itself, so the product lies at most
// one unit below the quotient, and the two round apart in two ways only, one long sample each:
// the product on the half-way point, which ties down to an even float, the quotient one unit
// above; or the product one unit below the half-way point and the quotient on it, which ties up
// because the float below is odd.
TEST_F(KernelOracleCases, ProductByTheReciprocalPivotDividesNearAHalfWayPoint) {
  for (const Recipe& r :
       {Recipe{3100, Kind::quantized, 235337, 0, {}}, Recipe{3100, Kind::quantized, 2497580, 0, {}},
        Recipe{3000, Kind::quantized, 1892005, 0, {}}}) {
    SCOPED_TRACE(describe(r));
    const Path<float> p = make_path<float>(r);
    EXPECT_EQ(mismatches(p), "");
#ifdef STIRLING_COUNT_SLOW_PATHS
    const BackPaths paths = slow_paths_of_b(p);
    if (FixedRowSweep{r.n}.blocked()) {
      EXPECT_GE(paths.in_place.divisions, 1U);
    } else {
      EXPECT_EQ(paths.in_place.divisions, 0U) << "a short sweep always divides";
    }
#endif
  }
}

// Every special value of the width alone at every telling place, in a and in b, on short,
// unblocked, blocked and (for 32-bit data on a processor with AVX2) vector-blocked paths.
TYPED_TEST(KernelOracle, SpecialsAtEveryTellingPlace) {
  using Real = TypeParam;
#ifdef STIRLING_COUNT_SLOW_PATHS
  unit_spline::reset_slow_paths();
#endif
  std::uint32_t k = 0;
  std::vector<std::size_t> lengths = {4,
                                      5,
                                      7,
                                      unit_spline::steady + 1,
                                      unit_spline::steady + 2,
                                      unit_spline::steady + 3,
                                      300,
                                      first_blocked_n + 3};
  // Vector-blocked lengths where the forward sweep takes vector blocks, or wide ones, here;
  // elsewhere each would be one more plain-blocked length.
  for (const auto& [n, shape] :
       {std::pair{first_vector_n + 5, unit_spline::vector_blocks},
        std::pair{kernel_oracle::first_wide_vector_n + 9, unit_spline::wide_vector_blocks}}) {
    if (kernel_oracle::forward_geometry<Real>(n).shape == shape) lengths.push_back(n);
  }
  // And where the back substitutions take wide back blocks.
  if (const std::size_t n = kernel_oracle::first_wide_back_n + 5;
      kernel_oracle::back_geometry<Real>(n).shape == unit_spline::wide_back_blocks)
    lengths.push_back(n);
  for (const std::size_t n : lengths) {
    for (const std::size_t at : kernel_oracle::telling_places_here<Real>(n)) {
      for (const Real value : kernel_oracle::special_values<Real>) {
        for (const bool in_a : {false, true}) {
          expect_same_bits(recipe<Real>(n, Kind::random, seed(++k), 0,
                                        {kernel_oracle::special(in_a, at, value)}));
        }
      }
    }
  }
#ifdef STIRLING_COUNT_SLOW_PATHS
  expect_no_counted_division_if_wide<Real>(unit_spline::slow_paths());
#endif
}

// The back substitution in place where the product by the reciprocal pivot rounds to another
// float than the quotient, near every telling place of a blocked sweep and between them. Each
// chosen equation k has d(k+2) = s(k+3), so that s(k+2) = 0, then d(k+1) = D1 and d(k) = D0, a
// pair found by a search: s(k+1) = T = D1 / p rounded and s(k) = (D0 - T) / p rounded, whose
// product form rounds to another float. Every other d is ordinary, its slope normal. Where four
// steps of the AVX2 lanes hold a slope of 0, outside the normal range, they divide at once, so
// k is placed where equation k+1 begins four steps in its lane and the 0 lies in the four
// before. p is the pivot of the fixed rows on the unit index, the fixed point of p = 4 - 1/p in
// double; the expected slopes are the quotients rounded, equation by equation.
TEST_F(KernelOracleCases, BackSubstitutionWhereTheProductRoundsApartFromTheQuotient) {
  // {D1, D0} as bits: D1 in [2^-21, 2^-19), D0 in [1, 2).
  constexpr std::uint32_t pairs[][2] = {
      {0x3501ff52U, 0x3fbcbf5eU}, {0x35045205U, 0x3faa27e5U}, {0x35189d37U, 0x3fd7e67aU},
      {0x35198522U, 0x3fc46c4aU}, {0x3523fa30U, 0x3fee4878U}, {0x35497452U, 0x3ff609aaU},
      {0x3561fb28U, 0x3fc8944fU}, {0x3567355dU, 0x3fe61b07U}, {0x3567380eU, 0x3fc2a631U},
      {0x35755cfaU, 0x3fa25b44U}, {0x358def9aU, 0x3fb7fa0fU}, {0x35936a7bU, 0x3f9754a7U},
      {0x359ebf72U, 0x3fda30cbU}, {0x35a52cd2U, 0x3fe2fe2dU}, {0x35b45e22U, 0x3fa1526aU},
      {0x35c4117cU, 0x3fd6f592U},
  };
  double p = 4;
  for (int i = 0; i < 100; ++i)
    p = 4 + -1 / p;
  const auto quotient = [p](double x) { return static_cast<float>(x / p); };
  for (const std::size_t n : {first_blocked_n, first_blocked_n + 29, std::size_t{9001}}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    // The equations of the pairs' D0: near every telling place in the fixed rows, then more
    // between them, at least eight apart and with k + 1 = n - 2 - i for a step i that is a
    // multiple of 4.
    std::vector<std::size_t> candidates = kernel_oracle::telling_places(n);
    for (std::size_t k = unit_spline::steady + 8; k + 8 < n; k += 97)
      candidates.push_back(k);
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::size_t> chosen;
    for (std::size_t k : candidates) {
      k -= (k + 3 - n % 4) % 4;  // k = n - 3 modulo 4
      if (k >= unit_spline::steady + 4 && k + 6 <= n && (chosen.empty() || k >= chosen.back() + 8))
        chosen.push_back(k);
    }
    std::vector<float> d(n, 0.0F), expected(n, 0.0F);
    std::size_t next = chosen.size();  // the pairs from the top down
    float above = 0;                   // s(k+1)
    for (std::size_t k = n - 2; k >= unit_spline::steady; --k) {
      const std::size_t pair = next % std::size(pairs);
      if (next > 0 && k == chosen[next - 1] + 2) {
        d[k] = above;
      } else if (next > 0 && k == chosen[next - 1] + 1) {
        d[k] = std::bit_cast<float>(pairs[pair][0]);
      } else if (next > 0 && k == chosen[next - 1]) {
        d[k] = std::bit_cast<float>(pairs[pair][1]);
        --next;
      } else {
        d[k] = 1 + static_cast<float>(k % 7) / 8;
      }
      expected[k] = quotient(double{d[k]} - double{above});
      above = expected[k];
    }
    // Below the fixed rows the slopes are those of d = 0 from s(steady), which the test does not
    // derive: d is s(steady) at the first row under them, and 0 further down.
    d[unit_spline::steady - 1] = above;
#ifdef STIRLING_COUNT_SLOW_PATHS
    unit_spline::reset_slow_paths();
#endif
    std::vector<float> s = d;
    unit_spline::back_substitution_in_place(std::span<float>(s),
                                            std::span<const float>(std::vector<float>(n)));
    EXPECT_EQ(s[n - 1], 0.0F);
    std::size_t at = 0;
    EXPECT_TRUE(kernel_oracle::same_bits<float>(std::span<const float>(s).first(n - 1),
                                                std::span<const float>(expected).first(n - 1), at))
        << "first difference at " << at;
#ifdef STIRLING_COUNT_SLOW_PATHS
    // Each pair's second step divides, in its block and perhaps in the guess of the block below;
    // no guess misses, since every lead meets a slope of 0.
    const unit_spline::SlowPaths taken = unit_spline::slow_paths();
    EXPECT_GE(taken.divisions, chosen.size());
    EXPECT_EQ(taken.block_reruns, 0U);
#endif
  }
}

// The running sum as its formula reads, for any slopes s: 32-bit data add the trapezoid and
// then the correction to the float before, rounding to float at every step; 64-bit data form
// each interval's integral first and add it to a compensated sum, each output the sum plus its
// compensation, or the sum alone once it has overflowed.
std::vector<float> formula_sums(const std::vector<float>& f, const std::vector<float>& s) {
  constexpr double half = 0.5, twelfth = double{1.0F / 12.0F};
  std::vector<float> q(f.size());
  for (std::size_t k = 1; k < f.size(); ++k) {
    q[k] = static_cast<float>(double{q[k - 1]} + half * (double{f[k - 1]} + double{f[k]}) +
                              twelfth * (double{s[k - 1]} - double{s[k]}));
  }
  return q;
}
std::vector<double> formula_sums(const std::vector<double>& f, const std::vector<double>& s) {
  std::vector<double> q(f.size());
  double sum = 0, compensation = 0;
  for (std::size_t k = 1; k < f.size(); ++k) {
    const double term = (1.0 / 2) * (f[k - 1] + f[k]) + (1.0 / 12) * (s[k - 1] - s[k]);
    const double t = sum + term;
    compensation += std::abs(sum) >= std::abs(term) ? (sum - t) + term : (term - t) + sum;
    sum = t;
    q[k] = std::isinf(sum) ? sum : sum + compensation;
  }
  return q;
}

// The running sum of f on the slopes s against the expected sums, bit for bit; whether a batch
// of 32-bit data ran again (in a build that counts its slow paths; false otherwise).
template <class Real>
bool running_sum_reran(const std::vector<Real>& f, const std::vector<Real>& s,
                       const std::vector<Real>& expected) {
  std::vector<Real> q = f;
#ifdef STIRLING_COUNT_SLOW_PATHS
  unit_spline::reset_slow_paths();
#endif
  unit_spline::running_integral(std::span<Real>(q), std::span<const Real>(s));
  std::size_t at = 0;
  EXPECT_TRUE(kernel_oracle::same_bits<Real>(q, expected, at)) << "first difference at " << at;
#ifdef STIRLING_COUNT_SLOW_PATHS
  return unit_spline::slow_paths().sum_reruns > 0;
#else
  return false;
#endif
}

// The running sum of 32-bit data rounds each sum to float twice, on its chain in the integer
// unit and off it, the formula's, by the conversion, and runs a batch again in order where the
// two differ: at ties and outside the normal float range. On ordinates that put the sums there
// (subnormal, past the largest float, whole numbers past 2^24 whose half-integer sums fall on ties)
// and on ordinary ones, the kernel must give the bits of spline_integral on the index, from the
// general slopes; the batches are covered whole, cut short, and with the rerun in the first, a
// middle and the last of them, and shorter sums, which run in order.
TEST_F(KernelOracleCases, RunningSumWhereTheIntegerRoundingDiffers) {
  using unit_spline::min_batched_points;
  using unit_spline::sum_batch;
  enum class Data { ordinary, subnormal, past_the_largest_float, ties };
  struct Case {
    const char* what;
    Data data;
    std::size_t from;  // the sums leave the range where both roundings agree from here on
  };
  // Ties: ordinates of 1 after two of 1.5 2^23 make sums of even numbers above 2^24 plus 1 once
  // the slopes have fallen to 0 (some 100 steps on), each half-way between two floats.
  static_assert(min_batched_points == 1024 && sum_batch == 256, "the places below fit these");
  constexpr std::size_t middle = 600, late = 700;
  const Case cases[] = {
      {"ordinary", Data::ordinary, 0},
      {"subnormal sums in the first batch", Data::subnormal, 1},
      {"sums past the largest float in a middle batch", Data::past_the_largest_float, middle + 1},
      {"sums on ties in the last batches", Data::ties, 850},
  };
  std::mt19937 gen(seed(1));
  for (const std::size_t n : {2U, 1000U, 1024U, 1100U, 1300U}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", N = " + std::to_string(n));
      std::vector<float> i = unit_spline::index_of<float>(n), f(n);
      for (std::size_t k = 0; k < n; ++k) {
        const float unit = 1 + kernel_oracle::unit_real<float>(gen);
        switch (c.data) {
          case Data::ordinary:
            f[k] = unit;
            break;
          case Data::subnormal:
            f[k] = k < 300 ? 1e-42F * unit : unit;
            break;
          case Data::past_the_largest_float:
            f[k] = k >= middle && k < middle + 100 ? 3e37F * unit : unit;
            break;
          case Data::ties:
            f[k] = k == late || k == late + 1 ? 0x1.8p23F : 1;
            break;
        }
      }
      [[maybe_unused]] const bool reran = running_sum_reran(
          f, stirling::splines::spline_derivative(i, f), stirling::splines::spline_integral(i, f));
#ifdef STIRLING_COUNT_SLOW_PATHS
      // Only batched sums run again, and only where the sums reach the hard range; a build of
      // the plain kernels alone sums in order throughout.
      // On the floats' grids (in vector lanes), sums outside the normal range run in order.
      const bool in_order_there =
          kernel_oracle::vector_lanes_here() != unit_spline::VectorLanes::none &&
          (c.data == Data::subnormal || c.data == Data::past_the_largest_float);
      const bool reached = unit_spline::integer_rounded_sum_built && c.data != Data::ordinary &&
                           !in_order_there && n >= min_batched_points && n > c.from;
      EXPECT_EQ(reran, reached);
#endif
    }
  }
}

// The running sum of 32-bit data takes each step off its chain as the formula does, the
// trapezoid and then the correction added to the float before, and its chain in one add: in
// the integer unit, the sum plus the step's whole term (trapezoid + correction), rounded; on a
// processor with AVX2 or AVX-512, the same on the grid of the floats of the sum's binade, which
// rounds the exact sum once. Each parts from the formula where the formula's first rounding and its
// own land on either side of a point half-way between two floats, or one of them on it. One
// such step for each, found by a search, from the sum `sum` (which a bump leaves): the
// trapezoid of `before` and b and the correction of a slope c after a slope 0. Every kernel must
// give the formula's sums, written out here for any slopes, and each chain must run its batch
// again where its case parts from it (the step in a middle batch of a long sum); short sums run
// in order.
TEST_F(KernelOracleCases, RunningSumWhereTheOneAddChainPartsFromTheFormula) {
  constexpr double half = 0.5, twelfth = double{1.0F / 12.0F};
  enum class Chain { integers, float_grid };
  struct Case {
    const char* what;
    Chain parts;
    float bump, sum;  // a bump 40 steps before leaves the sum at `sum` before the step
    float before, b, c;
  };
  const Case cases[] = {
      {"the one add lands on a half-way point a unit above the formula's sum", Chain::integers, 0,
       0.25F, 0.5F, -0.3814779222011566F, 3.576107987649836e-16F},
      {"the formula's sum stays on a half-way point, the exact sum the grid rounds lies below",
       Chain::float_grid, 7, 7, 0, -0.9979348182678223F, 2.7432449486910343e-15F},
  };
  [[maybe_unused]] const bool on_float_grids =
      unit_spline::integer_rounded_sum_built &&
      kernel_oracle::vector_lanes_here() != unit_spline::VectorLanes::none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double trapezoid = half * (double{c.before} + double{c.b});
    const double correction = twelfth * (0.0 - double{c.c});
    const double formula = (double{c.sum} + trapezoid) + correction;
    const auto rounded = static_cast<float>(formula);
    if (c.parts == Chain::integers) {
      const double half_way =
          (double{rounded} +
           double{std::nextafter(rounded, std::numeric_limits<float>::infinity())}) /
          2;
      ASSERT_EQ(double{c.sum} + (trapezoid + correction), half_way)
          << "the one add must land on the half-way point";
      ASSERT_EQ(formula, std::nextafter(half_way, 0.0)) << "and the formula a unit below it";
    } else {
      const double magic = 0x1.8p31;  // the grid of [4, 8)
      ASSERT_NE(static_cast<float>(((c.sum + magic) + (trapezoid + correction)) - magic), rounded)
          << "the grid must round the sum apart";
    }
    for (const std::size_t n : {100U, 1100U}) {
      SCOPED_TRACE("N = " + std::to_string(n));
      const std::size_t at = n == 100 ? 60 : 560;  // in the middle batch of a long sum
      std::vector<float> f(n), s(n);
      f[at - 40] = c.bump;
      f[at - 1] = c.before, f[at] = c.b, s[at] = c.c;
      const std::vector<float> expected = formula_sums(f, s);
      ASSERT_EQ(expected[at - 1], c.sum);
      ASSERT_EQ(expected[at], rounded);
      [[maybe_unused]] const bool reran = running_sum_reran(f, s, expected);
#ifdef STIRLING_COUNT_SLOW_PATHS
      if (unit_spline::integer_rounded_sum_built && n >= unit_spline::min_batched_points &&
          on_float_grids == (c.parts == Chain::float_grid)) {
        EXPECT_TRUE(reran) << "the chain that parts runs its batch again";
      }
#endif
    }
  }
}

// The running sums on generated ordinates and slopes that no spline gives, so that every step
// of every batch may land anywhere: every scale, small whole numbers (whose sums fall on ties),
// paths that change sign (sums that cross binades and zero), sparse bumps, values near 1, and
// values near the top of the range (with infinities and NaNs in 64-bit data), on lengths on
// both sides of the batched sums and of the batches' groups. Every kernel must give the
// formula's bits.
template <class Real>
void expect_the_formula_on_generated_paths() {
  for (std::uint32_t k = 0; k < 150; ++k) {
    std::mt19937_64 gen(seed(k));
    const std::size_t n = 2 + gen() % 3000;
    const auto kind = static_cast<int>(gen() % 6);
    const double scale = std::ldexp(1.0, static_cast<int>(gen() % 120) - 60);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<Real> f(n), s(n);
    for (std::size_t j = 0; j < n; ++j) {
      const double u = unit(gen);
      const double values[] = {u * scale,
                               std::round(u * 16),
                               std::sin(static_cast<double>(j) * 0.01) * scale,
                               gen() % 50 == 0 ? u * scale : 0,
                               1 + u * 1e-3,
                               u * 0.5 * static_cast<double>(std::numeric_limits<Real>::max())};
      f[j] = static_cast<Real>(values[kind]);
      if (std::is_same_v<Real, double> && kind == 5 && gen() % 500 == 0)
        f[j] = gen() % 2 == 0 ? std::numeric_limits<Real>::infinity()
                              : std::numeric_limits<Real>::quiet_NaN();
      s[j] =
          gen() % 4 == 0
              ? 0
              : static_cast<Real>(unit(gen) * std::ldexp(1.0, static_cast<int>(gen() % 100) - 70));
    }
    SCOPED_TRACE("seed " + std::to_string(seed(k)) + ", kind " + std::to_string(kind) +
                 ", N = " + std::to_string(n));
    running_sum_reran(f, s, formula_sums(f, s));
  }
}
TEST_F(KernelOracleCases, RunningSumsOnSlopesNoSplineGives) {
  expect_the_formula_on_generated_paths<float>();
  expect_the_formula_on_generated_paths<double>();
}

// Recipes decoded from random bytes, as the fuzz target decodes its input: every width, length
// class, kind, place and up to eight specials at once.
TEST_F(KernelOracleCases, DecodedRecipes) {
  for (std::uint32_t k = 0; k < 400; ++k) {
    std::mt19937 gen(seed(k));
    std::vector<std::uint8_t> bytes(9 + 3 * (k % 9));
    for (std::uint8_t& b : bytes)
      b = static_cast<std::uint8_t>(gen());
    const Recipe r = kernel_oracle::decode(bytes);
    SCOPED_TRACE("bytes from seed " + std::to_string(seed(k)));
    expect_same_bits(r);
  }
}

// No kernel leaves the upper halves of the vector registers in use: while they are, every
// legacy-SSE instruction after it, in the plain code and in the caller's, may pay a cycle more.
// The processor's XINUSE bitmap (xgetbv with ECX = 1) shows the AVX state (bit 2) and the upper
// halves of the 512-bit registers (bit 6) in use; the registers 16 to 31 (bit 7) share no
// register with SSE code and are left out. Each call starts from a cleared state and the bitmap
// is read as it returns, on the lengths and data that take each path: in order, in blocks, in
// vector blocks, blocks run again, steps that divide. Where the processor lacks the instruction,
// or its bitmap does not follow the state, the test is not run.
#if defined(__x86_64__) && defined(__GNUC__)
std::uint64_t state_in_use() {
  std::uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return std::uint64_t{high} << 32 | low;
}
constexpr std::uint64_t upper_halves = 1U << 2 | 1U << 6;
void clear_upper_halves() {
  asm volatile("vzeroupper" ::: "memory");
}

// Whether xgetbv with ECX = 1 is there (CPUID leaf 0xd, subleaf 1, EAX bit 2, behind OSXSAVE
// and AVX) and shows the upper halves in use after an instruction that fills them.
bool upper_state_is_seen() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  if (__get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) == 0 || (eax & 4U) == 0) return false;
  asm volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
  const bool filled = (state_in_use() & upper_halves) != 0;
  clear_upper_halves();
  return filled && (state_in_use() & upper_halves) == 0;
}

// The upper state each call leaves, named where it is in use.
template <class F>
std::string upper_state_after(const char* name, F call) {
  clear_upper_halves();
  call();
  const std::uint64_t in_use = state_in_use() & upper_halves;
  clear_upper_halves();
  return in_use == 0 ? "" : std::string(name) + " leaves the upper halves in use; ";
}

template <class Real>
std::string upper_state_of_every_kernel(const Recipe& r) {
  const Path<Real> p = make_path<Real>(r);
  const std::size_t n = p.a.size();
  std::vector<Real> d(n), g(n), q = p.a;
  std::string out;
  out += upper_state_after("forward_sweep", [&] { unit_spline::forward_sweep(p.b, d); });
  out += upper_state_after("back_substitution_times", [&] {
    unit_spline::back_substitution_times(std::span<const Real>(d), p.a, std::span<Real>(g));
  });
  out += upper_state_after("back_substitution_in_place", [&] {
    unit_spline::back_substitution_in_place(std::span<Real>(d), p.b);
  });
  out += upper_state_after("running_integral", [&] {
    unit_spline::running_integral(std::span<Real>(q), std::span<const Real>(d));
  });
  out += upper_state_after("path_integral", [&] { q = stirling::path::path_integral(p.a, p.b); });
  return out;
}

TYPED_TEST(KernelOracle, NoKernelLeavesTheUpperHalvesInUse) {
  using Real = TypeParam;
  if (!upper_state_is_seen()) GTEST_SKIP() << "no XINUSE bitmap of the AVX state here";
  std::uint32_t k = 0;
  for (const std::size_t n : {std::size_t{300}, first_blocked_n, first_vector_n,
                              kernel_oracle::first_wide_vector_n, std::size_t{20011}}) {
    for (const Kind kind : {Kind::random, Kind::rerun_forward, Kind::rerun_back, Kind::fallback}) {
      const Recipe r = recipe<Real>(n, kind, seed(k++), kind == Kind::fallback ? n / 2 : 1);
      SCOPED_TRACE(describe(r));
      EXPECT_EQ(upper_state_of_every_kernel<Real>(r), "");
    }
  }
}
#endif

}  // namespace
