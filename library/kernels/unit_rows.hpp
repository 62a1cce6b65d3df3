// The unit-spaced elimination and the steps of the sweeps in plain double arithmetic, for the
// kernels that run one sweep each (unit_spline.cpp): one table, one formula for each step, the
// running sums. Internal to the library.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "unit_spline.hpp"

#if STIRLING_INTEGER_ROUNDED_SUM
#include <immintrin.h>
#endif

namespace unit_spline::rows {

// One eliminated interior equation k: the forward sweep adds factor d(k-1) to d(k), and the
// back substitution divides by pivot.
struct Row {
  double factor, pivot;
};

// The elimination depends on the abscissae alone, so on the unit index it is one table for
// every n. Row k >= 1 has factor -1/pivot(k-1) and pivot 4 + upper(k-1) factor; these reach an
// exact fixed point in double at row 17, after which every interior row is that row. Only
// equation n-1 depends on n, through the pivot of row n-2, and takes one division per call.
// The table is the same arithmetic as spline_derivative on unit spacing, done by the compiler,
// whose double arithmetic is IEEE round-to-nearest like the machine's. `steady`
// (unit_spline.hpp) is the first row of the fixed point.

struct UnitElimination {
  std::array<Row, steady + 1> rows{};  // rows[steady] stands for every row from steady on
  double upper0 = 0;                   // the coefficient of s(1) in equation 0
  double last_w1 = 0, last_w2 = 0;     // equation n-1 after its reduction, before the sweep
};

constexpr UnitElimination eliminate_unit_index() {
  UnitElimination e;
  const double cx = 1;  // every reciprocal spacing
  // Equation 0 loses s(2) with equation 1 (w = cx, 2 (cx + cx), cx).
  double w1 = cx * cx;
  double w3 = -(cx * cx);
  double w2 = w1 + w3;
  double c = -w3 / cx;
  w1 = w1 + cx * c;
  w2 = w2 + 2 * (cx + cx) * c;
  e.rows[0] = {0, w1};
  e.upper0 = w2;
  double upper = w2;
  for (std::size_t k = 1; k <= steady; ++k) {
    const double factor = -cx / e.rows[k - 1].pivot;
    e.rows[k] = {factor, 2 * (cx + cx) + upper * factor};
    upper = cx;
  }
  // Equation n-1 loses s(n-3) with equation n-2 (w = cx, 2 (cx + cx), cx).
  w1 = cx * cx;
  w3 = -(cx * cx);
  w2 = w1 + w3;
  c = -w1 / cx;
  e.last_w1 = w2 + 2 * (cx + cx) * c;
  e.last_w2 = w3 + cx * c;
  return e;
}

inline constexpr UnitElimination unit = eliminate_unit_index();
inline constexpr Row fixed_row = unit.rows[steady];
static_assert(-1 / fixed_row.pivot == fixed_row.factor && 4 + fixed_row.factor == fixed_row.pivot,
              "the unit-spaced elimination has reached its fixed point");
inline constexpr double fixed_reciprocal = 1 / fixed_row.pivot;

inline const Row& row(std::size_t k) {
  return unit.rows[std::min(k, steady)];
}

// Equation n-1 after the forward sweep: factor -w1/pivot(n-2), pivot w2 + upper(n-2) factor,
// where upper(n-2) = 1 (the last interior row) and the product by it is dropped.
inline double last_factor(std::size_t last) {
  return -unit.last_w1 / row(last - 1).pivot;
}
inline double last_pivot(std::size_t last) {
  return unit.last_w2 + last_factor(last);
}

// A test build counts the slow paths (SlowPaths in unit_spline.hpp); the library counts nothing.
#ifdef STIRLING_COUNT_SLOW_PATHS
void count_division(std::size_t equation);
void count_sum_rerun();
#else
inline void count_division(std::size_t /*equation*/) {}
inline void count_sum_rerun() {}
#endif

// Two values of the stored width are the same value only when every bit agrees: a NaN then
// equals itself and 0 differs from -0, as a carried value must.
template <class Real>
bool same_bits(Real x, Real y) {
  using Bits = std::conditional_t<sizeof(Real) == 4, std::uint32_t, std::uint64_t>;
  return std::bit_cast<Bits>(x) == std::bit_cast<Bits>(y);
}

template <class Real>
double stored(double x) {
  return static_cast<Real>(x);
}
#include "unit_spline_steps.inc"

// True when every double within four units in the last place of y rounds to the same float as
// y: y lies in the normal float range and its 29 bits below float precision are more than four
// units from the pattern 1000...0 of a point half-way between two floats. In the normal range
// those half-way points are the only places where rounding to float changes its result, and
// none lies near a power of two, where the unit in the last place changes.
inline bool rounds_like_its_neighbours(double y) {
  constexpr std::uint64_t half_way = std::uint64_t{1} << 28;
  constexpr std::uint64_t margin = 4;
  const auto bits = std::bit_cast<std::uint64_t>(y);
  const std::uint64_t exponent = (bits >> 52) & 0x7ff;
  const std::uint64_t below = bits & ((half_way << 1) - 1);
  // Biased double exponents 897..1150 are the float exponents -126..127.
  return exponent - 897 <= 1150 - 897 && below - (half_way - margin) > 2 * margin;
}

// x / pivot of the fixed row, rounded to float, as x times the reciprocal of the pivot: the
// product comes off the critical path of the back substitution in a fraction of the
// division's time. Why no bit changes: the reciprocal and the product each round once, so the
// product lies within 2^-52 of x / pivot relatively, less than two units in its last place,
// and the rounded quotient within half a unit: under two and a half units apart, both on the
// same side of every half-way point more than four units from the product, so both round to
// the same float. Closer than that, or outside the normal float range, the step divides: about
// 9 in 2^29 of the steps on random data, more where values repeat, as on quantized data.
// (The equation serves the count of a test build alone.) 64-bit data store the quotient
// itself, which no product by the reciprocal is proven to give to the bit: those steps divide.
template <class Real>
Real substitute_fixed_row(double d, double next, std::size_t equation) {
  if constexpr (std::is_same_v<Real, double>) {
    return substituted<Real>(d, next, fixed_row.pivot);
  } else {
    const double y = by_reciprocal(d, next);
    if (rounds_like_its_neighbours(y)) [[likely]]
      return static_cast<float>(y);
    count_division(equation);
    return static_cast<float>(substituted<Real>(d, next, fixed_row.pivot));
  }
}

// Right-hand side of interior equation k from the ordinates.
template <class Real>
Real interior_rhs_at(const Real* f, std::size_t k) {
  return static_cast<Real>(
      interior_rhs<Real>(double{f[k]} - double{f[k - 1]}, double{f[k + 1]} - double{f[k]}));
}

// d(0) after the forward sweep: the right-hand side of equation 0 reduced with that of
// equation 1 by the factor 1.
template <class Real>
Real first_swept(const Real* f) {
  const double dfb = double{f[1]} - double{f[0]};
  const double dfc = double{f[2]} - double{f[1]};
  const auto first_rhs = static_cast<Real>(2 * (dfb - dfc));
  return static_cast<Real>(double{first_rhs} + double{interior_rhs_at(f, 1)});
}

// The forward sweep in order through interior equations 1, 2, ..., each difference of f
// serving two right-hand sides.
template <class Real>
class ForwardInOrder {
 public:
  // From equation 0.
  explicit ForwardInOrder(const Real* f) : ForwardInOrder(f, 0, first_swept(f)) {}
  // From equation k, whose swept right-hand side is v.
  ForwardInOrder(const Real* f, std::size_t k, Real v)
      : f_(f), here_(f[k + 1]), dfa_(here_ - double{f[k]}), v_(v) {}
  Real value() const { return static_cast<Real>(v_); }
  // d(k) of the next equation k, whose factor is given.
  Real step(std::size_t k, double factor) {
    const double next = f_[k + 1];
    const double dfb = next - here_;
    v_ = swept<Real>(interior_rhs<Real>(dfa_, dfb), v_, factor);
    dfa_ = dfb;
    here_ = next;
    return static_cast<Real>(v_);
  }

 private:
  const Real* f_;
  double here_, dfa_;
  double v_;  // a value of the stored width, widened once instead of at every step
};

// The Hermite step from k-1 to k as spline_integral writes it, with h = 1: the trapezoid
// h/2 (before + here) and the end-slope correction h^2/12 (slope before - slope). The products
// h/2 and h^2/12 are exact and fold to the constants of the stored width themselves.
template <class Real>
struct HermiteFactors {
  static constexpr double h = 1;
  static constexpr double trapezoid = h * (Real{1} / Real{2});
  static constexpr double correction = h * h * (Real{1} / Real{12});
};
struct HermiteTerms {
  double trapezoid, correction;
  double integral() const { return trapezoid + correction; }  // the interval's, 64-bit data
};
template <class Real>
HermiteTerms hermite_terms(double before, double here, double slope_before, double slope) {
  return {HermiteFactors<Real>::trapezoid * (before + here),
          HermiteFactors<Real>::correction * (slope_before - slope)};
}

// What the running sum carries from one point to the next: the sum so far (32-bit data: the
// stored float; 64-bit data: the compensated pair s + c), and the ordinate and slope of the
// point before. The sums below run over f(k), s(k), k = 0..count-1, and store q(k) to out(k);
// out may be f where the sum says so.
template <class Real>
struct SumCarry;
template <>
struct SumCarry<float> {
  float q;
  double before, slope_before;
};
template <>
struct SumCarry<double> {
  double s, c;
  double before, slope_before;
};

// 32-bit data: each step's trapezoid and then its correction added to the sum carried in, as
// spline_integral adds them, the sum rounded to float at every step. out may be f: each f(k) is
// read before q(k) overwrites it.
inline void sum_in_order(SumCarry<float>& carry, const float* f, const float* s, float* out,
                         std::size_t count) {
  double before = carry.before, slope_before = carry.slope_before;
  float q = carry.q;
  // Two steps a turn of the loop, as the forward sweep in order.
#pragma GCC unroll 2
  for (std::size_t k = 0; k < count; ++k) {
    const double here = f[k];
    const double slope = s[k];
    const HermiteTerms terms = hermite_terms<float>(before, here, slope_before, slope);
    q = static_cast<float>(double{q} + terms.trapezoid + terms.correction);
    out[k] = q;
    before = here;
    slope_before = slope;
  }
  carry = {q, before, slope_before};
}

// 64-bit data, as spline_integral forms it: each interval's integral first, added once to the
// compensated sum s + c (or s alone once it has overflowed). The chain is the one add
// t = s + term a step; the compensation and the output run beside it. out may be f: each f(k)
// is read before q(k) overwrites it.
inline void sum_compensated(SumCarry<double>& carry, const double* f, const double* slopes,
                            double* out, std::size_t count) {
  double before = carry.before, slope_before = carry.slope_before;
  double s = carry.s, c = carry.c;
  for (std::size_t k = 0; k < count; ++k) {
    const double here = f[k];
    const double slope = slopes[k];
    const double term = hermite_terms<double>(before, here, slope_before, slope).integral();
    const double t = s + term;
    c = c + (std::fabs(s) >= std::fabs(term) ? (s - t) + term : (term - t) + s);
    s = t;
    out[k] = std::isinf(s) ? s : s + c;
    before = here;
    slope_before = slope;
  }
  carry = {s, c, before, slope_before};
}

#if STIRLING_INTEGER_ROUNDED_SUM
// sum_in_order with a shorter chain: one add a step, and the rounding to float in the integer
// unit. The chain adds the step's whole term, trapezoid + correction, where spline_integral adds
// the trapezoid and then the correction, and rounds the sum by adding half a float unit to the
// double's bits and clearing the 29 bits below float precision, which rounds the magnitude to
// the nearest float, ties away from zero, and carries into the exponent as it should: two
// integer instructions where the conversion to float and back takes two slower ones. Off the
// chain, each step is also taken as spline_integral takes it, from the float the chain carried
// in, and that float is stored; the chain's float must equal it, bit for bit, at every step,
// so that by induction from the carry every stored float is spline_integral's. The two differ
// only where the sum lies within a unit of the double's last place of a point half-way between
// two floats, or at such a point, or outside the normal float range. Two steps a turn, their
// work off the chain in the two lanes of a vector. Returns false where the floats ever
// differed: then its stores and the carry are to be replaced by sum_in_order's from the carry
// it began with. out must not be f.
inline bool sum_rounding_in_integers(SumCarry<float>& carry, const float* f, const float* s,
                                     float* out, std::size_t count) {
  const __m128i half_unit = _mm_set1_epi64x(std::int64_t{1} << 28);
  const __m128i above = _mm_set1_epi64x(~((std::int64_t{1} << 29) - 1));
  const auto rounded = [&](__m128d x) {
    return _mm_castsi128_pd(_mm_and_si128(_mm_add_epi64(_mm_castpd_si128(x), half_unit), above));
  };
  const auto two_floats = [](const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  };
  const __m128d trapezoid_factor = _mm_set1_pd(HermiteFactors<float>::trapezoid);
  const __m128d correction_factor = _mm_set1_pd(HermiteFactors<float>::correction);
  __m128d sum = _mm_set1_pd(carry.q);  // the chain in the low lane
  // The ordinate and slope of the point before the turn's two, in the high lanes.
  __m128d ordinates = _mm_set1_pd(carry.before), slopes = _mm_set1_pd(carry.slope_before);
  __m128i differ = _mm_setzero_si128();
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const __m128d here = two_floats(f + k), slope = two_floats(s + k);
    const __m128d before = _mm_shuffle_pd(ordinates, here, 1);
    const __m128d slope_before = _mm_shuffle_pd(slopes, slope, 1);
    const __m128d trapezoid = _mm_mul_pd(trapezoid_factor, _mm_add_pd(before, here));
    const __m128d correction = _mm_mul_pd(correction_factor, _mm_sub_pd(slope_before, slope));
    const __m128d term = _mm_add_pd(trapezoid, correction);
    const __m128d first = rounded(_mm_add_sd(sum, term));
    const __m128d second = rounded(_mm_add_sd(first, _mm_unpackhi_pd(term, term)));
    const __m128d exact =
        _mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(sum, first), trapezoid), correction);
    const __m128 stored = _mm_cvtpd_ps(exact);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_castps_si128(stored));
    differ = _mm_or_si128(differ, _mm_xor_si128(_mm_castpd_si128(_mm_unpacklo_pd(first, second)),
                                                _mm_castpd_si128(_mm_cvtps_pd(stored))));
    sum = second;
    ordinates = here;
    slopes = slope;
  }
  if (k > 0)
    carry = {out[k - 1], _mm_cvtsd_f64(_mm_unpackhi_pd(ordinates, ordinates)),
             _mm_cvtsd_f64(_mm_unpackhi_pd(slopes, slopes))};
  sum_in_order(carry, f + k, s + k, out + k, count - k);  // the step left over, if any
  return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xffff;
}
#endif

}  // namespace unit_spline::rows
