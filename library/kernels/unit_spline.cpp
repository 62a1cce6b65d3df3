// The rounding rules of splines.cpp hold here unchanged. On the abscissae 0, 1, ..., n-1 every
// spacing h and every reciprocal spacing 1/h is exactly 1, so each product by one of them (and
// by the end-reduction factors 1 and -1 they lead to) is exact: dropping it leaves every double
// and every stored value what spline_derivative and spline_integral compute. Each kernel is a
// template on the stored width, Real (float or double), and runs the same operations for both.
//
// The five sweeps of a path integral (forward and back through the slope system twice, then
// the running sum) are chains in which every step starts from the 32-bit value the step before
// stored. The techniques below shorten the work around those chains, or the chains themselves,
// and each says why no bit can change.

#include "unit_spline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "unit_rows.hpp"

// The intrinsics of the running sum's rounding in the integer unit and of the AVX2 kernels,
// where unit_spline.hpp says they are built.
#if STIRLING_INTEGER_ROUNDED_SUM || STIRLING_VECTOR_KERNELS
#include <immintrin.h>
#endif

namespace unit_spline {

#ifdef STIRLING_COUNT_SLOW_PATHS
namespace {
thread_local SlowPaths taken;
}  // namespace
void rows::count_division(std::size_t equation) {
  ++taken.divisions;
  taken.lowest_division = std::min(taken.lowest_division, equation);
  taken.highest_division = std::max(taken.highest_division, equation);
}
void rows::count_sum_rerun() {
  ++taken.sum_reruns;
}
#endif

namespace {
using namespace rows;

#ifdef STIRLING_COUNT_SLOW_PATHS
static_assert(plain_blocks.blocks <= 32 && vector_blocks.blocks <= 32 &&
                  wide_vector_blocks.blocks <= 32,
              "a bit of rerun_blocks for every block");
void count_rerun(std::size_t block) {
  ++taken.block_reruns;
  taken.rerun_blocks |= 1U << block;
}
#else
void count_rerun(std::size_t /*block*/) {}
#endif

// The sweeps through the fixed rows of long systems run in blocks side by side, each block
// started `lead` steps early (run_in_speculative_blocks; the geometry is FixedRowSweep in
// unit_spline.hpp). Shorter sweeps run in order and divide, which takes the fewest
// instructions: a short run of the program is counted in them.

// The recurrence v(i) = sweep.step(i, v(i-1)) for steps i = begin..end-1 from v(begin-1) =
// before, each value handed to sweep.store; returns v(end-1), or before when the range is empty.
template <class Sweep, class Real>
Real run_in_order(const Sweep& sweep, std::size_t begin, std::size_t end, Real before) {
  Real v = before;
  for (std::size_t i = begin; i < end; ++i) {
    v = sweep.step(i, v);
    sweep.store(i, v);
  }
  return v;
}

// The recurrence for the steps of `geometry` has been run in its blocks; block j began from
// guess[j] and carried out[j]. Why no bit changes: a block's values are a function of the value
// carried into it alone, so a block is kept only when the value it started from equals, bit for
// bit, the value the block before it carried out, and is run again in order from that value
// otherwise. The sweep's step reads only what its store never writes, or what
// before_rerun(begin, end) writes again before steps begin..end-1 run again. Returns the value
// of the last step.
template <class Sweep, class Real, std::size_t blocks>
Real keep_or_run_again(const Sweep& sweep, FixedRowSweep geometry,
                       const std::array<Real, blocks>& guess, std::array<Real, blocks>& out) {
  Real carried = out[0];
  for (std::size_t j = 1; j < blocks; ++j) {
    if (!same_bits(guess[j], carried)) {
      count_rerun(j);
      const std::size_t end = geometry.block_end(j);
      sweep.before_rerun(geometry.block_begin(j), end);
      out[j] = run_in_order(sweep, geometry.block_begin(j), end, carried);
    }
    carried = out[j];
  }
  return carried;
}

// The same recurrence for steps 0..m-1, cut into blocks that run side by side, so that the
// processor overlaps eight chains where one would leave it waiting on each step. Every block
// but the first starts `lead` steps early from the guess 0: the steps of the fixed rows shrink
// a difference in the carried value by about 0.27 each, so after the lead the guess has nearly
// always become the true carried value to the bit (the lead is long enough for a value 1e-7
// to fall below the float range, where right-hand sides of 0 leave both to shrink alike; for
// 64-bit data a difference needs about 30 steps to fall below the last bit, but on right-hand
// sides of 0 it never reaches the bottom of the double range, so such data run every block
// again). Blocks whose guess was wrong run again (keep_or_run_again). Needs a blocked geometry
// of plain_blocks.
template <class Sweep, class Real>
Real run_in_speculative_blocks(const Sweep& sweep, FixedRowSweep geometry, Real before) {
  constexpr std::size_t lanes = plain_blocks.blocks;
  const std::size_t m = geometry.steps();
  const std::size_t length = geometry.block_length();

  std::array<Real, lanes> v{};
  v[0] = before;
  for (std::size_t i = length - lead; i < length; ++i) {
    for (std::size_t j = 1; j < lanes; ++j)
      v[j] = sweep.step(j * length - length + i, v[j]);
  }
  const std::array<Real, lanes> guess = v;
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t j = 0; j < lanes; ++j) {
      v[j] = sweep.step(j * length + i, v[j]);
      sweep.store(j * length + i, v[j]);
    }
  }
  v[lanes - 1] = run_in_order(sweep, lanes * length, m, v[lanes - 1]);
  return keep_or_run_again(sweep, geometry, guess, v);
}

// The forward sweep through the fixed rows, with the right-hand sides formed inside it rather
// than in a pass and an array of their own: each is rounded to float as the general routine
// stores it, then used at once, so it is the same float.
template <class Real>
struct ForwardThroughFixedRows {
  // In vector lanes on a processor with AVX2, for 32-bit data: 64-bit data have no
  // conversions to save, and their plain blocks run as fast as AVX2 lanes. Both widths in
  // AVX-512 lanes, twice as many blocks as the plain ones.
  static constexpr bool in_lanes = std::is_same_v<Real, float>;
  static constexpr bool in_wide_lanes = true;
  static constexpr bool in_one_wide_vector = false;
  const Real* f;
  Real* d;
  std::size_t first;  // the equation of step 0
  Real step(std::size_t i, Real previous) const {
    return static_cast<Real>(
        swept<Real>(double{interior_rhs_at(f, first + i)}, double{previous}, fixed_row.factor));
  }
  void store(std::size_t i, Real v) const { d[first + i] = v; }
  void before_rerun(std::size_t /*begin*/, std::size_t /*end*/) const {}
};

// Where the back substitution puts each slope s(k): into out (which may be the swept d it
// reads, since s(k) is stored after d(k) is read), or, given the factors a, the integrand
// a(k) s(k), formed as each slope is found instead of in a pass of its own.
template <class Real, bool times_a>
struct SlopeOutput {
  static constexpr bool times = times_a;
  Real* out;
  const Real* a;  // the factors, when times
  void save(std::size_t k, Real s) const {
    if constexpr (times)
      out[k] = static_cast<Real>(integrand<Real>(double{a[k]}, double{s}));
    else
      out[k] = s;
  }
};

// The back substitution through the fixed rows, from equation `first` down.
template <class Real, class Output, class Restore>
struct BackThroughFixedRows {
  // In vector lanes on a processor with AVX2, but where the output forms the integrand: with
  // three streams of memory to each block, read and written 16 bytes at a time, the lanes
  // waited on memory at 10^6 points, and the plain blocks were faster (measured on the machine
  // of the README).
  static constexpr bool in_lanes = !Output::times;
  // Both back substitutions in two vectors of AVX-512 lanes (wide_back_blocks): the integrand
  // too, as its factors and the integrand move 16 or 32 bytes a block at a time there, and
  // 64-bit data divide eight lanes at once.
  static constexpr bool in_wide_lanes = true;
  // The 8 blocks in one vector of AVX-512 lanes, for 32-bit data, four steps a turn.
  static constexpr bool in_one_wide_vector = in_lanes && std::is_same_v<Real, float>;
  const Real* d;
  Output output;
  Restore restore;
  std::size_t first;  // the equation of step 0
  Real step(std::size_t i, Real next) const {
    return substitute_fixed_row<Real>(d[first - i], next, first - i);
  }
  void store(std::size_t i, Real v) const { output.save(first - i, v); }
  void before_rerun(std::size_t begin, std::size_t end) const {
    restore(first - (end - 1), first - begin);
  }
};

#if STIRLING_VECTOR_KERNELS
// The blocked sweeps in AVX2 double lanes, four blocks to a vector and several vectors side by
// side. Conversions between float and double bound the plain blocks of 32-bit data, one a
// cycle on the machine of the README, and divisions those of 64-bit data; AVX2 converts four
// values in one instruction and divides four doubles in the time of two plain divisions. In the
// lanes the back substitution of 64-bit data divides at every step, as the plain blocks do;
// that of 32-bit data takes the product by the reciprocal pivot with the plain blocks' check,
// made in the lanes (BackLanes). Every function here is compiled for AVX2 and runs only where
// the processor has it (use_avx2); the formulas of the steps are the plain kernels' own,
// compiled again for the vector lanes.
namespace avx2 {
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Four double lanes, and four values of the stored width Real, their rounding from four double
// lanes and their widening back.
using Vector = __m256d;
constexpr std::size_t width = 4;
template <class Real>
struct Lane;
template <>
struct Lane<float> {
  using Stored = __m128;
  [[gnu::always_inline]] static Stored round(__m256d x) { return _mm256_cvtpd_ps(x); }
  [[gnu::always_inline]] static __m256d widen(Stored x) { return _mm256_cvtps_pd(x); }
};
template <>
struct Lane<double> {
  using Stored = __m256d;
  [[gnu::always_inline]] static Stored round(__m256d x) { return x; }
  [[gnu::always_inline]] static __m256d widen(Stored x) { return x; }
};

template <class Real>
[[gnu::always_inline]] inline __m256d stored(__m256d x) {
  return Lane<Real>::widen(Lane<Real>::round(x));
}
#include "unit_spline_steps.inc"

// Four steps of four lanes at once: rows[q][e] = p[e][at + q], widened, and the other way
// round. Reading four consecutive values of each lane and transposing them in registers takes
// fewer instructions than gathering one value of each lane a step.
[[gnu::always_inline]] inline void load_rows(const float* const (&p)[4], std::ptrdiff_t at,
                                             __m256d (&rows)[4]) {
  __m128 x0 = _mm_loadu_ps(p[0] + at), x1 = _mm_loadu_ps(p[1] + at);
  __m128 x2 = _mm_loadu_ps(p[2] + at), x3 = _mm_loadu_ps(p[3] + at);
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  rows[0] = _mm256_cvtps_pd(x0), rows[1] = _mm256_cvtps_pd(x1);
  rows[2] = _mm256_cvtps_pd(x2), rows[3] = _mm256_cvtps_pd(x3);
}
[[gnu::always_inline]] inline void store_rows(float* const (&p)[4], std::ptrdiff_t at,
                                              const __m128 (&rows)[4]) {
  __m128 x0 = rows[0], x1 = rows[1], x2 = rows[2], x3 = rows[3];
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  _mm_storeu_ps(p[0] + at, x0), _mm_storeu_ps(p[1] + at, x1);
  _mm_storeu_ps(p[2] + at, x2), _mm_storeu_ps(p[3] + at, x3);
}
// Doubles: two values of lanes 0 and 2 in one vector, of lanes 1 and 3 in another, interleaved
// within their 128-bit halves, which crosses no half (slow on processors that split a vector
// in two).
[[gnu::always_inline]] inline void load_rows(const double* const (&p)[4], std::ptrdiff_t at,
                                             __m256d (&rows)[4]) {
  for (std::size_t q = 0; q < 4; q += 2) {
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[0] + at + q)),
                                              _mm_loadu_pd(p[2] + at + q), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p[1] + at + q)),
                                             _mm_loadu_pd(p[3] + at + q), 1);
    rows[q] = _mm256_unpacklo_pd(even, odd);
    rows[q + 1] = _mm256_unpackhi_pd(even, odd);
  }
}
[[gnu::always_inline]] inline void store_rows(double* const (&p)[4], std::ptrdiff_t at,
                                              const __m256d (&rows)[4]) {
  for (std::size_t q = 0; q < 4; q += 2) {
    const __m256d even = _mm256_unpacklo_pd(rows[q], rows[q + 1]);
    const __m256d odd = _mm256_unpackhi_pd(rows[q], rows[q + 1]);
    _mm_storeu_pd(p[0] + at + q, _mm256_castpd256_pd128(even));
    _mm_storeu_pd(p[2] + at + q, _mm256_extractf128_pd(even, 1));
    _mm_storeu_pd(p[1] + at + q, _mm256_castpd256_pd128(odd));
    _mm_storeu_pd(p[3] + at + q, _mm256_extractf128_pd(odd, 1));
  }
}

// substitute_fixed_row's check in four lanes, for 32-bit data: the lanes of y that lie within
// four units of a point half-way between two floats, the 29 bits below float precision as in
// rounds_like_its_neighbours, and the lanes whose float f = y rounded is normal, finite and
// beyond the least normal float. Where |f| lies there, |y| lies in the normal float range, the
// range rounds_like_its_neighbours asks for (f = FLT_MIN or infinity, which y may round to from
// that range or from outside it, fail here alone and divide).
[[gnu::always_inline]] inline __m256d near_half_way(__m256d y) {
  const __m256i below = _mm256_and_si256(
      _mm256_add_epi64(_mm256_castpd_si256(y), _mm256_set1_epi64x(4 - (std::int64_t{1} << 28))),
      _mm256_set1_epi64x((std::int64_t{1} << 29) - 1));
  return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(9), below));
}
[[gnu::always_inline]] inline __m128 normal_beyond_least(__m128 f) {
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0F), f);
  return _mm_and_ps(_mm_cmpgt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                    _mm_cmple_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::max())));
}
// The check of a turn of steps: the lanes near a half-way point at some step (Unsure), the
// lanes whose every float was in range (Sure).
using Unsure = __m256d;
using Sure = __m128;
constexpr std::size_t back_steps = 4;  // the steps of the back substitution a turn
[[gnu::always_inline]] inline Unsure none_unsure() {
  return _mm256_setzero_pd();
}
[[gnu::always_inline]] inline Unsure also_unsure(Unsure unsure, __m256d y) {
  return _mm256_or_pd(unsure, near_half_way(y));
}
[[gnu::always_inline]] inline Sure all_sure() {
  return _mm_castsi128_ps(_mm_set1_epi32(-1));
}
[[gnu::always_inline]] inline Sure still_sure(Sure sure, __m128 f) {
  return _mm_and_ps(sure, normal_beyond_least(f));
}
[[gnu::always_inline]] inline bool checked(Unsure unsure, Sure sure) {
  return _mm256_movemask_pd(unsure) == 0 && _mm_movemask_ps(sure) == 0xf;
}

// Each lane of x rounded to float in the integer unit, as the running sum rounds its sums
// (rows::sum_rounding_in_integers): half a float unit added to the double's bits and the 29 bits
// below float precision cleared, ties away from zero; the conversion agrees but at ties and
// outside the normal float range, which the lanes that carry it check (Differ).
[[gnu::always_inline]] inline __m256d rounded_in_integers(__m256d x) {
  const __m256i half_unit = _mm256_set1_epi64x(std::int64_t{1} << 28);
  const __m256i above = _mm256_set1_epi64x(~((std::int64_t{1} << 29) - 1));
  return _mm256_castsi256_pd(
      _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(x), half_unit), above));
}
using Differ = __m256i;
[[gnu::always_inline]] inline Differ none_differ() {
  return _mm256_setzero_si256();
}
[[gnu::always_inline]] inline Differ also_differ(Differ differ, __m256d x, __m256d y) {
  return _mm256_or_si256(differ, _mm256_xor_si256(_mm256_castpd_si256(x), _mm256_castpd_si256(y)));
}
[[gnu::always_inline]] inline bool agreed(Differ differ) {
  return _mm256_testz_si256(differ, differ) != 0;
}

// The running sums' lanes (unit_spline_sums.inc).
[[gnu::always_inline]] inline __m256d broadcast(double x) {
  return _mm256_set1_pd(x);
}
[[gnu::always_inline]] inline __m256d load_lanes(const double* p) {
  return _mm256_loadu_pd(p);
}
[[gnu::always_inline]] inline __m256d load_lanes(const float* p) {
  return _mm256_cvtps_pd(_mm_loadu_ps(p));
}
[[gnu::always_inline]] inline void store_lanes(double* p, __m256d x) {
  _mm256_storeu_pd(p, x);
}
[[gnu::always_inline]] inline void store_lanes(float* p, __m128 x) {
  _mm_storeu_ps(p, x);
}
[[gnu::always_inline]] inline __m256d lanes_before(__m256d previous, __m256d v) {
  return _mm256_shuffle_pd(_mm256_permute2f128_pd(previous, v, 0x21), v, 0b0101);
}
[[gnu::always_inline]] inline __m256d magnitude(__m256d x) {
  return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
}
using Choice = __m256d;
[[gnu::always_inline]] inline Choice at_least(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_GE_OS);
}
[[gnu::always_inline]] inline Choice equal(__m256d a, __m256d b) {
  return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
}
[[gnu::always_inline]] inline __m256d choose(Choice c, __m256d if_true, __m256d if_false) {
  return _mm256_blendv_pd(if_false, if_true, c);
}
[[gnu::always_inline]] inline double sum_of_lanes(__m256d x) {
  const __m128d halves = _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
  return _mm_cvtsd_f64(_mm_add_sd(halves, _mm_unpackhi_pd(halves, halves)));
}
[[gnu::always_inline]] inline double last_lane(__m256d x) {
  return x[width - 1];
}

#include "unit_spline_lanes.inc"
#include "unit_spline_sums.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
}  // namespace avx2

// Every sweep in AVX-512 double lanes, eight to a vector, two vectors side by side: the same
// steps as in AVX2, the same formulas, twice the lanes for each conversion between float and
// double and for each transposition, which bound the AVX2 lanes (about two cycles a point on
// the machine of the README), and eight divisions at once for the back substitutions of 64-bit
// data.
namespace avx512 {
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

// GCC 12 warns of the undefined vector its own conversion intrinsics pass as the unused merge
// source (a fault of its header, which every call of them shows).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

using Vector = __m512d;
constexpr std::size_t width = 8;
template <class Real>
struct Lane;
template <>
struct Lane<float> {
  using Stored = __m256;
  [[gnu::always_inline]] static Stored round(__m512d x) { return _mm512_cvtpd_ps(x); }
  [[gnu::always_inline]] static __m512d widen(Stored x) { return _mm512_cvtps_pd(x); }
};
template <>
struct Lane<double> {
  using Stored = __m512d;
  [[gnu::always_inline]] static Stored round(__m512d x) { return x; }
  [[gnu::always_inline]] static __m512d widen(Stored x) { return x; }
};

template <class Real>
[[gnu::always_inline]] inline __m512d stored(__m512d x) {
  return Lane<Real>::widen(Lane<Real>::round(x));
}
#include "unit_spline_steps.inc"

// x[e][q] becomes x[q][e]: eight vectors of eight floats transposed in registers.
[[gnu::always_inline]] inline void transpose(__m256 (&x)[8]) {
  __m256 t[8], u[8];
  for (std::size_t e = 0; e < 8; e += 2) {
    t[e] = _mm256_unpacklo_ps(x[e], x[e + 1]);
    t[e + 1] = _mm256_unpackhi_ps(x[e], x[e + 1]);
  }
  for (std::size_t e = 0; e < 8; e += 4) {
    u[e] = _mm256_shuffle_ps(t[e], t[e + 2], 0x44);
    u[e + 1] = _mm256_shuffle_ps(t[e], t[e + 2], 0xee);
    u[e + 2] = _mm256_shuffle_ps(t[e + 1], t[e + 3], 0x44);
    u[e + 3] = _mm256_shuffle_ps(t[e + 1], t[e + 3], 0xee);
  }
  for (std::size_t q = 0; q < 4; ++q) {
    x[q] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x20);
    x[q + 4] = _mm256_permute2f128_ps(u[q], u[q + 4], 0x31);
  }
}
// Eight steps of eight lanes at once, as the AVX2 lanes' four of four.
[[gnu::always_inline]] inline void load_rows(const float* const (&p)[8], std::ptrdiff_t at,
                                             __m512d (&rows)[8]) {
  __m256 x[8];
  for (std::size_t e = 0; e < 8; ++e)
    x[e] = _mm256_loadu_ps(p[e] + at);
  transpose(x);
  for (std::size_t q = 0; q < 8; ++q)
    rows[q] = _mm512_cvtps_pd(x[q]);
}

// Lane k[j] of a (k[j] < 8) or lane k[j] - 8 of b, in lane j.
[[gnu::always_inline]] inline __m512d pick(__m512d a, const std::int64_t (&k)[8], __m512d b) {
  return _mm512_permutex2var_pd(a, _mm512_set_epi64(k[7], k[6], k[5], k[4], k[3], k[2], k[1], k[0]),
                                b);
}

// x[e][q] becomes x[q][e]: eight vectors of eight doubles transposed, by interleaving lanes
// one, two and four at a time (its own inverse).
// The lanes `pick` takes to interleave two vectors: pairs of lanes of each 256-bit half, in
// turn (pairs_low, pairs_high), and single lanes, the even ones of each pair or the odd
// ones.
constexpr std::int64_t pairs_low[8] = {0, 1, 8, 9, 4, 5, 12, 13};
constexpr std::int64_t pairs_high[8] = {2, 3, 10, 11, 6, 7, 14, 15};
constexpr std::int64_t evens[8] = {0, 2, 8, 10, 4, 6, 12, 14};
constexpr std::int64_t odds[8] = {1, 3, 9, 11, 5, 7, 13, 15};
[[gnu::always_inline]] inline void transpose(__m512d (&x)[8]) {
  constexpr std::int64_t one_even[8] = {0, 8, 2, 10, 4, 12, 6, 14};
  constexpr std::int64_t one_odd[8] = {1, 9, 3, 11, 5, 13, 7, 15};
  constexpr std::int64_t four_low[8] = {0, 1, 2, 3, 8, 9, 10, 11};
  constexpr std::int64_t four_high[8] = {4, 5, 6, 7, 12, 13, 14, 15};
  __m512d a[8], c[8];
  for (std::size_t e = 0; e < 8; e += 2) {
    a[e] = pick(x[e], one_even, x[e + 1]);
    a[e + 1] = pick(x[e], one_odd, x[e + 1]);
  }
  // c[4h + q]: steps q and q + 4 of lanes 4h..4h+3.
  for (std::size_t h = 0; h < 2; ++h) {
    c[4 * h] = pick(a[4 * h], pairs_low, a[4 * h + 2]);
    c[4 * h + 1] = pick(a[4 * h + 1], pairs_low, a[4 * h + 3]);
    c[4 * h + 2] = pick(a[4 * h], pairs_high, a[4 * h + 2]);
    c[4 * h + 3] = pick(a[4 * h + 1], pairs_high, a[4 * h + 3]);
  }
  for (std::size_t q = 0; q < 4; ++q) {
    x[q] = pick(c[q], four_low, c[4 + q]);
    x[q + 4] = pick(c[q], four_high, c[4 + q]);
  }
}
// Eight steps of eight lanes of doubles, for the forward sweep.
[[gnu::always_inline]] inline void load_rows(const double* const (&p)[8], std::ptrdiff_t at,
                                             __m512d (&rows)[8]) {
  for (std::size_t e = 0; e < 8; ++e)
    rows[e] = _mm512_loadu_pd(p[e] + at);
  transpose(rows);
}
// Eight steps of eight lanes stored, floats or doubles: the rows transposed back.
[[gnu::always_inline]] inline void store_one(float* p, __m256 x) {
  _mm256_storeu_ps(p, x);
}
[[gnu::always_inline]] inline void store_one(double* p, __m512d x) {
  _mm512_storeu_pd(p, x);
}
template <class Real, class Row>
[[gnu::always_inline]] inline void store_rows(Real* const (&p)[8], std::ptrdiff_t at,
                                              const Row (&rows)[8]) {
  Row x[8];
  for (std::size_t q = 0; q < 8; ++q)
    x[q] = rows[q];
  transpose(x);
  for (std::size_t e = 0; e < 8; ++e)
    store_one(p[e] + at, x[e]);
}

// Four vectors of four floats transposed, in each half of x[0..3] at once.
[[gnu::always_inline]] inline void transpose_halves(__m256 (&x)[4]) {
  const __m256 t0 = _mm256_unpacklo_ps(x[0], x[1]), t1 = _mm256_unpacklo_ps(x[2], x[3]);
  const __m256 t2 = _mm256_unpackhi_ps(x[0], x[1]), t3 = _mm256_unpackhi_ps(x[2], x[3]);
  x[0] = _mm256_shuffle_ps(t0, t1, 0x44);
  x[1] = _mm256_shuffle_ps(t0, t1, 0xee);
  x[2] = _mm256_shuffle_ps(t2, t3, 0x44);
  x[3] = _mm256_shuffle_ps(t2, t3, 0xee);
}
// Four steps of eight lanes, for the back substitution: lanes e and e + 4 share a vector,
// transposed within its halves.
[[gnu::always_inline]] inline void load_rows(const float* const (&p)[8], std::ptrdiff_t at,
                                             __m512d (&rows)[4]) {
  __m256 x[4];
  for (std::size_t e = 0; e < 4; ++e)
    x[e] = _mm256_set_m128(_mm_loadu_ps(p[e + 4] + at), _mm_loadu_ps(p[e] + at));
  transpose_halves(x);
  for (std::size_t q = 0; q < 4; ++q)
    rows[q] = _mm512_cvtps_pd(x[q]);
}
[[gnu::always_inline]] inline void store_rows(float* const (&p)[8], std::ptrdiff_t at,
                                              const __m256 (&rows)[4]) {
  __m256 x[4] = {rows[0], rows[1], rows[2], rows[3]};
  transpose_halves(x);
  for (std::size_t e = 0; e < 4; ++e) {
    _mm_storeu_ps(p[e] + at, _mm256_castps256_ps128(x[e]));
    _mm_storeu_ps(p[e + 4] + at, _mm256_extractf128_ps(x[e], 1));
  }
}

// Four steps of eight lanes of doubles: each lane's four values in a half of a vector, two
// lanes to a vector, interleaved pair by pair with the next vector's lanes, then pair by pair
// again: rows[q] = p[0..7][at + q].
constexpr std::int64_t ones_low[8] = {0, 8, 1, 9, 4, 12, 5, 13};
constexpr std::int64_t ones_high[8] = {2, 10, 3, 11, 6, 14, 7, 15};
[[gnu::always_inline]] inline void load_rows(const double* const (&p)[8], std::ptrdiff_t at,
                                             __m512d (&rows)[4]) {
  __m512d z[4];
  for (std::size_t e = 0; e < 4; ++e)
    z[e] = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(p[e] + at)),
                              _mm256_loadu_pd(p[e + 4] + at), 1);
  const __m512d u0 = pick(z[0], ones_low, z[1]), u1 = pick(z[0], ones_high, z[1]);
  const __m512d u2 = pick(z[2], ones_low, z[3]), u3 = pick(z[2], ones_high, z[3]);
  rows[0] = pick(u0, pairs_low, u2), rows[1] = pick(u0, pairs_high, u2);
  rows[2] = pick(u1, pairs_low, u3), rows[3] = pick(u1, pairs_high, u3);
}
[[gnu::always_inline]] inline void store_rows(double* const (&p)[8], std::ptrdiff_t at,
                                              const __m512d (&rows)[4]) {
  const __m512d u0 = pick(rows[0], pairs_low, rows[1]), u2 = pick(rows[0], pairs_high, rows[1]);
  const __m512d u1 = pick(rows[2], pairs_low, rows[3]), u3 = pick(rows[2], pairs_high, rows[3]);
  const __m512d z[4] = {pick(u0, evens, u1), pick(u0, odds, u1), pick(u2, evens, u3),
                        pick(u2, odds, u3)};
  for (std::size_t e = 0; e < 4; ++e) {
    _mm256_storeu_pd(p[e] + at, _mm512_castpd512_pd256(z[e]));
    _mm256_storeu_pd(p[e + 4] + at, _mm512_extractf64x4_pd(z[e], 1));
  }
}

// The AVX2 check of a turn (near_half_way, normal_beyond_least) in eight lanes, as masks.
using Unsure = __mmask8;
using Sure = __mmask8;
constexpr std::size_t back_steps = 4;
[[gnu::always_inline]] inline Unsure none_unsure() {
  return 0;
}
[[gnu::always_inline]] inline Unsure also_unsure(Unsure unsure, __m512d y) {
  const __m512i below = _mm512_and_si512(
      _mm512_add_epi64(_mm512_castpd_si512(y), _mm512_set1_epi64(4 - (std::int64_t{1} << 28))),
      _mm512_set1_epi64((std::int64_t{1} << 29) - 1));
  return unsure | _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(9), below);
}
[[gnu::always_inline]] inline Sure all_sure() {
  return 0xff;
}
[[gnu::always_inline]] inline Sure still_sure(Sure sure, __m256 f) {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0F), f);
  const __m256 in_range = _mm256_and_ps(
      _mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<float>::min()), _CMP_GT_OQ),
      _mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ));
  return static_cast<Sure>(sure & _mm256_movemask_ps(in_range));
}
[[gnu::always_inline]] inline bool checked(Unsure unsure, Sure sure) {
  return unsure == 0 && sure == 0xff;
}

// rounded_in_integers and its check as in AVX2, in eight lanes.
[[gnu::always_inline]] inline __m512d rounded_in_integers(__m512d x) {
  const __m512i half_unit = _mm512_set1_epi64(std::int64_t{1} << 28);
  const __m512i above = _mm512_set1_epi64(~((std::int64_t{1} << 29) - 1));
  return _mm512_castsi512_pd(
      _mm512_and_si512(_mm512_add_epi64(_mm512_castpd_si512(x), half_unit), above));
}
using Differ = __mmask8;
[[gnu::always_inline]] inline Differ none_differ() {
  return 0;
}
[[gnu::always_inline]] inline Differ also_differ(Differ differ, __m512d x, __m512d y) {
  return differ | _mm512_cmpneq_epi64_mask(_mm512_castpd_si512(x), _mm512_castpd_si512(y));
}
[[gnu::always_inline]] inline bool agreed(Differ differ) {
  return differ == 0;
}

// The running sums' lanes (unit_spline_sums.inc).
[[gnu::always_inline]] inline __m512d broadcast(double x) {
  return _mm512_set1_pd(x);
}
[[gnu::always_inline]] inline __m512d load_lanes(const double* p) {
  return _mm512_loadu_pd(p);
}
[[gnu::always_inline]] inline __m512d load_lanes(const float* p) {
  return _mm512_cvtps_pd(_mm256_loadu_ps(p));
}
[[gnu::always_inline]] inline void store_lanes(double* p, __m512d x) {
  _mm512_storeu_pd(p, x);
}
[[gnu::always_inline]] inline void store_lanes(float* p, __m256 x) {
  _mm256_storeu_ps(p, x);
}
[[gnu::always_inline]] inline __m512d lanes_before(__m512d previous, __m512d v) {
  return _mm512_castsi512_pd(
      _mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_castpd_si512(previous), width - 1));
}
[[gnu::always_inline]] inline __m512d magnitude(__m512d x) {
  return _mm512_abs_pd(x);
}
using Choice = __mmask8;
[[gnu::always_inline]] inline Choice at_least(__m512d a, __m512d b) {
  return _mm512_cmp_pd_mask(a, b, _CMP_GE_OS);
}
[[gnu::always_inline]] inline Choice equal(__m512d a, __m512d b) {
  return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ);
}
[[gnu::always_inline]] inline __m512d choose(Choice c, __m512d if_true, __m512d if_false) {
  return _mm512_mask_blend_pd(c, if_false, if_true);
}
[[gnu::always_inline]] inline double sum_of_lanes(__m512d x) {
  return _mm512_reduce_add_pd(x);
}
[[gnu::always_inline]] inline double last_lane(__m512d x) {
  return x[width - 1];
}

#include "unit_spline_lanes.inc"
#include "unit_spline_sums.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
}  // namespace avx512

// run_in_speculative_blocks in the blocks of vector_blocks, `width` lanes to a vector,
// `registers` vectors, block j in lane j % width of vector j / width: the same lead from the same
// guess 0, the same steps in the same order within each block, and the same rule for the blocks
// whose guess was wrong, which run again in order on the plain instruction set (keep_or_run_again).
// Block 0 has no lead: its lane shadows block 1 through the lead and then starts from `before`. The
// lanes run `width` steps at a time, so the blocks' length is a multiple of it, and the last block
// runs on in order to the last step. Needs a blocked geometry of width `registers` blocks whose
// length is a multiple of width: in AVX2 vector_blocks in three vectors and plain_blocks in two, in
// AVX-512 wide_vector_blocks in two.
template <std::size_t width, std::size_t registers, class Sweep, class Real>
Real run_in_vector_blocks(const Sweep& sweep, FixedRowSweep geometry, Real before) {
  constexpr std::size_t blocks = width * registers;
  std::array<Real, blocks> guess{}, out{};
  std::size_t run_on;  // steps of the last block the lanes took beyond the blocks' length
  if constexpr (width == avx512::width)
    run_on = avx512::run_lanes<registers>(sweep, geometry, before, guess, out);
  else
    run_on = avx2::run_lanes<registers>(sweep, geometry, before, guess, out);
  out[blocks - 1] = run_in_order(sweep, blocks * geometry.block_length() + run_on, geometry.steps(),
                                 out[blocks - 1]);
  return keep_or_run_again(sweep, geometry, guess, out);
}
#endif

// Whether this processor has AVX2: asked once, then the same for every call.
bool processor_has_avx2() {
#if STIRLING_VECTOR_KERNELS
  static const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has_avx2;
#else
  return false;
#endif
}

// Whether it has AVX-512 (the foundation, all the lanes need).
bool processor_has_avx512() {
#if STIRLING_VECTOR_KERNELS
  static const bool has_avx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return has_avx512;
#else
  return false;
#endif
}

#ifdef STIRLING_COUNT_SLOW_PATHS
Lanes forced_lanes = Lanes::chosen;
#endif

// Whether the kernels run in AVX2 lanes, and the forward sweeps of 32-bit data in AVX-512
// lanes: where the processor has them, unless a test build forces a narrower path.
bool use_avx2() {
#ifdef STIRLING_COUNT_SLOW_PATHS
  if (forced_lanes == Lanes::plain) return false;
#endif
  return processor_has_avx2();
}
bool use_avx512() {
#ifdef STIRLING_COUNT_SLOW_PATHS
  if (forced_lanes == Lanes::plain || forced_lanes == Lanes::avx2) return false;
#endif
  return processor_has_avx512();
}

// The geometry of this processor's forward sweep over n points of the stored width Real. The
// processor is asked only where the vector blocks would serve.
template <class Real>
FixedRowSweep forward_geometry_here(std::size_t n) {
  if (!FixedRowSweep{n, vector_blocks}.blocked()) return FixedRowSweep{n};
  if constexpr (std::is_same_v<Real, double>)
    return forward_geometry_wide(n, use_avx512() ? VectorLanes::avx512 : VectorLanes::none);
  return forward_geometry(n, use_avx512() ? VectorLanes::avx512
                             : use_avx2() ? VectorLanes::avx2
                                          : VectorLanes::none);
}

// A sweep through the fixed rows in the blocks of `geometry`, in vector lanes where the sweep
// runs in them on this processor: vector_blocks in three vectors, plain_blocks in two. Every
// kind of block gives the same bits.
template <class Sweep, class Real>
Real run_in_blocks(const Sweep& sweep, FixedRowSweep geometry, Real before) {
#if STIRLING_VECTOR_KERNELS
  if constexpr (Sweep::in_wide_lanes) {
    static_assert(wide_vector_blocks.blocks == wide_back_blocks.blocks);
    if (geometry.shape == wide_vector_blocks || geometry.shape == wide_back_blocks) {
      return run_in_vector_blocks<avx512::width, wide_vector_blocks.blocks / avx512::width>(
          sweep, geometry, before);
    }
  }
  if constexpr (Sweep::in_lanes) {
    if constexpr (Sweep::in_one_wide_vector) {
      static_assert(plain_blocks.blocks == avx512::width);
      if (geometry.shape == plain_blocks && use_avx512())
        return run_in_vector_blocks<avx512::width, 1>(sweep, geometry, before);
    }
    if (geometry.shape == vector_blocks)
      return run_in_vector_blocks<avx2::width, vector_blocks.blocks / avx2::width>(sweep, geometry,
                                                                                   before);
    if (use_avx2()) {
      return run_in_vector_blocks<avx2::width, plain_blocks.blocks / avx2::width>(sweep, geometry,
                                                                                  before);
    }
  }
#endif
  return run_in_speculative_blocks(sweep, geometry, before);
}

// The geometry of this processor's back substitutions over n points of the stored width Real.
template <class Real>
FixedRowSweep back_geometry_here(std::size_t n) {
  if (!FixedRowSweep{n, wide_back_blocks}.blocked()) return FixedRowSweep{n};
  return back_geometry(n, use_avx512() ? VectorLanes::avx512 : VectorLanes::none);
}

// The back substitution of the swept d, each slope s(k) handed to output.save(k, s(k)), from
// k = n-1 down to 0. Where the output overwrites d, restore(lo, hi) must store d(lo..hi) again.
template <class Real, class Output, class Restore>
void back_substitute(std::span<const Real> d, const Output& output, const Restore& restore) {
  const std::size_t last = d.size() - 1;
  Real v = static_cast<Real>(double{d[last]} / last_pivot(last));
  output.save(last, v);
  if (const FixedRowSweep geometry = back_geometry_here<Real>(d.size()); geometry.blocked()) {
    v = run_in_blocks(BackThroughFixedRows<Real, Output, Restore>{d.data(), output, restore,
                                                                  geometry.back_equation(0)},
                      geometry, v);
  } else {
    // Two steps a turn of the loop, as the forward sweep in order.
#pragma GCC unroll 2
    for (std::size_t above = last; above > steady; --above) {
      const std::size_t k = above - 1;
      v = static_cast<Real>(substituted<Real>(double{d[k]}, double{v}, fixed_row.pivot));
      output.save(k, v);
    }
  }
  for (std::size_t k = std::min(last, steady); k-- > 1;) {
    v = static_cast<Real>(substituted<Real>(double{d[k]}, double{v}, unit.rows[k].pivot));
    output.save(k, v);
  }
  v = static_cast<Real>((double{d[0]} - unit.upper0 * double{v}) / unit.rows[0].pivot);
  output.save(0, v);
}

template <class Real>
void forward_sweep_of(std::span<const Real> f, std::span<Real> d) {
  const std::size_t last = d.size() - 1;
  // Equation n-1, reduced with equation n-2 by the factor -1.
  const double dfy = double{f[last - 1]} - double{f[last - 2]};
  const double dfz = double{f[last]} - double{f[last - 1]};
  const auto last_rhs = static_cast<Real>(2 * (dfy - dfz));
  const auto reduced_last =
      static_cast<Real>(double{last_rhs} - double{interior_rhs_at(f.data(), last - 1)});

  ForwardInOrder<Real> in_order(f.data());
  d[0] = in_order.value();
  for (std::size_t k = 1; k < std::min(last, steady); ++k)
    d[k] = in_order.step(k, unit.rows[k].factor);
  Real v = in_order.value();
  if (const FixedRowSweep geometry = forward_geometry_here<Real>(d.size()); geometry.blocked()) {
    v = run_in_blocks(
        ForwardThroughFixedRows<Real>{f.data(), d.data(), geometry.forward_equation(0)}, geometry,
        v);
  } else {
    // Two steps a turn of the loop: the values carried from one step to the next then stay in
    // their registers instead of moving along them.
#pragma GCC unroll 2
    for (std::size_t k = steady; k < last; ++k)
      v = d[k] = in_order.step(k, fixed_row.factor);
  }
  d[last] = static_cast<Real>(double{reduced_last} + double{v} * last_factor(last));
}

// The slopes overwrite d. A block of the back substitution that must run again finds its d
// again by the forward sweep in order from the nearest of 64 values of d kept before, which
// gives the same floats as the sweep that stored them.
template <class Real>
void back_substitution_in_place_of(std::span<Real> d, std::span<const Real> f) {
  const FixedRowSweep geometry = back_geometry_here<Real>(d.size());
  const std::size_t spacing = geometry.kept_spacing();
  std::array<Real, kept> d_kept;  // d(c spacing), kept where a block may run again
  if (geometry.blocked()) {
    for (std::size_t c = 0; c * spacing < d.size(); ++c)
      d_kept[c] = d[c * spacing];
  }
  Real* const out = d.data();
  const Real* const in = f.data();
  back_substitute(std::span<const Real>(d), SlopeOutput<Real, false>{out, nullptr},
                  [&d_kept, spacing, out, in](std::size_t lo, std::size_t hi) {
                    std::size_t k = (lo - 1) / spacing * spacing;
                    ForwardInOrder<Real> in_order(in, k, d_kept[k / spacing]);
                    while (k < hi) {
                      ++k;
                      const Real v = in_order.step(k, row(k).factor);
                      if (k >= lo) out[k] = v;
                    }
                  });
}

template <class Real>
void back_substitution_times_of(std::span<const Real> d, std::span<const Real> a,
                                std::span<Real> g) {
  back_substitute(d, SlopeOutput<Real, true>{g.data(), a.data()},
                  [](std::size_t /*lo*/, std::size_t /*hi*/) {});
}

// In place, f becomes the running integral: each sum overwrites f(k) once f(k) has been read,
// so the integral needs no array of its own. 32-bit data of min_batched_points or more run in
// batches whose ordinates are kept aside until the batch's sums are verified, so that a batch
// can run again in order; shorter ones run in order, which takes the fewest instructions, as a
// short run of the program is counted.
void running_integral_of(std::span<double> f, std::span<const double> s) {
  if (f.empty()) return;
  SumCarry<double> carry{0, 0, f[0], s[0]};
  std::size_t staged = 0;  // steps of the sum taken in stages
#if STIRLING_VECTOR_KERNELS
  if (use_avx512())
    staged = avx512::sum_compensated_in_stages(carry, f.data() + 1, s.data() + 1, f.size() - 1);
  else if (use_avx2())
    staged = avx2::sum_compensated_in_stages(carry, f.data() + 1, s.data() + 1, f.size() - 1);
#endif
  sum_compensated(carry, f.data() + 1 + staged, s.data() + 1 + staged, f.data() + 1 + staged,
                  f.size() - 1 - staged);
  f[0] = 0;
}
#if STIRLING_INTEGER_ROUNDED_SUM
// The batch of the running sum of 32-bit data this processor runs, chosen once a call: on the
// floats' grids in vector lanes, or rounded in the integer unit.
using FloatBatchSum = bool (*)(SumCarry<float>&, const float*, const float*, float*, std::size_t);
FloatBatchSum float_batch_sum_here() {
#if STIRLING_VECTOR_KERNELS
  if (use_avx512()) return avx512::sum_on_float_grids;
  if (use_avx2()) return avx2::sum_on_float_grids;
#endif
  return sum_rounding_in_integers;
}
#endif
void running_integral_of(std::span<float> f, std::span<const float> s) {
  if (f.empty()) return;
  SumCarry<float> carry{0, f[0], s[0]};
  f[0] = 0;
#if STIRLING_INTEGER_ROUNDED_SUM
  if (f.size() >= min_batched_points) {
    const FloatBatchSum batch_sum = float_batch_sum_here();
    std::array<float, sum_batch> ordinates;  // f(begin..begin+count-1), kept for a run again
    for (std::size_t begin = 1; begin < f.size(); begin += sum_batch) {
      const std::size_t count = std::min(sum_batch, f.size() - begin);
      std::copy_n(f.data() + begin, count, ordinates.data());
      const SumCarry<float> start = carry;
      const float* const slopes = s.data() + begin;
      float* const sums = f.data() + begin;
      if (!batch_sum(carry, ordinates.data(), slopes, sums, count)) [[unlikely]] {
        count_sum_rerun();
        carry = start;
        sum_in_order(carry, ordinates.data(), slopes, sums, count);
      }
    }
    return;
  }
#endif
  sum_in_order(carry, f.data() + 1, s.data() + 1, f.data() + 1, f.size() - 1);
}

}  // namespace

void forward_sweep(std::span<const float> f, std::span<float> d) {
  forward_sweep_of(f, d);
}
void forward_sweep(std::span<const double> f, std::span<double> d) {
  forward_sweep_of(f, d);
}
void back_substitution_in_place(std::span<float> d, std::span<const float> f) {
  back_substitution_in_place_of(d, f);
}
void back_substitution_in_place(std::span<double> d, std::span<const double> f) {
  back_substitution_in_place_of(d, f);
}
void back_substitution_times(std::span<const float> d, std::span<const float> a,
                             std::span<float> g) {
  back_substitution_times_of(d, a, g);
}
void back_substitution_times(std::span<const double> d, std::span<const double> a,
                             std::span<double> g) {
  back_substitution_times_of(d, a, g);
}
void running_integral(std::span<float> f, std::span<const float> s) {
  running_integral_of(f, s);
}
void running_integral(std::span<double> f, std::span<const double> s) {
  running_integral_of(f, s);
}

#ifdef STIRLING_COUNT_SLOW_PATHS
void force_lanes(Lanes lanes) {
  forced_lanes = lanes;
}
bool avx2_here() {
  return processor_has_avx2();
}
bool avx512_here() {
  return processor_has_avx512();
}
SlowPaths slow_paths() {
  return taken;
}
void reset_slow_paths() {
  taken = SlowPaths{};
}
#endif

}  // namespace unit_spline
