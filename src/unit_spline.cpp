// The rounding rules of splines.cpp hold here unchanged. On the abscissae 0, 1, ..., n-1 every
// spacing h and every reciprocal spacing 1/h is exactly 1, so each product by one of them (and
// by the end-reduction factors 1 and -1 they lead to) is exact: dropping it leaves every double
// and every stored float what spline_derivative and spline_integral compute.
//
// The five sweeps of a path integral (forward and back through the slope system twice, then
// the running sum) are chains in which every step starts from the 32-bit value the step before
// stored. The techniques below shorten the work around those chains, or the chains themselves,
// and each says why no bit can change.

#include "unit_spline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace unit_spline {
namespace {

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
// whose double arithmetic is IEEE round-to-nearest like the machine's.
constexpr std::size_t steady = 17;  // the first row of the fixed point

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

constexpr UnitElimination unit = eliminate_unit_index();
constexpr Row fixed_row = unit.rows[steady];
static_assert(-1 / fixed_row.pivot == fixed_row.factor && 4 + fixed_row.factor == fixed_row.pivot,
              "the unit-spaced elimination has reached its fixed point");
constexpr double fixed_reciprocal = 1 / fixed_row.pivot;

const Row& row(std::size_t k) {
  return unit.rows[std::min(k, steady)];
}

// Equation n-1 after the forward sweep: factor -w1/pivot(n-2), pivot w2 + upper(n-2) factor,
// where upper(n-2) = 1 (the last interior row) and the product by it is dropped.
double last_factor(std::size_t last) {
  return -unit.last_w1 / row(last - 1).pivot;
}
double last_pivot(std::size_t last) {
  return unit.last_w2 + last_factor(last);
}

thread_local SlowPaths taken;

// The sweeps through the fixed rows of long systems run in blocks side by side, each block
// started `lead` steps early (run_in_speculative_blocks). Shorter sweeps run in order and
// divide, which takes the fewest instructions: a short run of the program is counted in them.
constexpr std::size_t lanes = 8;
constexpr std::size_t lead = 96;
constexpr std::size_t min_blocked_steps = lanes * 4 * lead;

// True when every double within four units in the last place of y rounds to the same float as
// y: y lies in the normal float range and its 29 bits below float precision are more than four
// units from the pattern 1000...0 of a point half-way between two floats. In the normal range
// those half-way points are the only places where rounding to float changes its result, and
// none lies near a power of two, where the unit in the last place changes.
bool rounds_like_its_neighbours(double y) {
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
float divide_by_fixed_pivot(double x) {
  const double y = x * fixed_reciprocal;
  if (rounds_like_its_neighbours(y)) [[likely]]
    return static_cast<float>(y);
  ++taken.divisions;
  return static_cast<float>(x / fixed_row.pivot);
}

// The recurrence v(t) = sweep.step(t, v(t-1)) for t = begin..end-1 from v(begin-1) = before,
// each value handed to sweep.store; returns v(end-1), or before when the range is empty.
template <class Sweep>
float run_in_order(const Sweep& sweep, std::size_t begin, std::size_t end, float before) {
  float v = before;
  for (std::size_t t = begin; t < end; ++t) {
    v = sweep.step(t, v);
    sweep.store(t, v);
  }
  return v;
}

// The same recurrence for t = 0..m-1, cut into blocks that run side by side, so that the
// processor overlaps eight chains where one would leave it waiting on each step. Every block
// but the first starts `lead` steps early from the guess 0: the steps of the fixed rows shrink
// a difference in the carried value by about 0.27 each, so after the lead the guess has nearly
// always become the true carried value to the bit (the lead is long enough for a value 1e-7
// to fall below the float range, where right-hand sides of 0 leave both to shrink alike).
// Why no bit changes: a block's values are a
// function of the value carried into it alone, so a block is kept only when the value it
// started from equals, bit for bit, the value the block before it carried out, and is run again
// from that value otherwise. The sweep's step reads only what its store never writes, or what
// before_rerun(begin, end) writes again before steps begin..end-1 run again.
// Needs m >= min_blocked_steps.
template <class Sweep>
float run_in_speculative_blocks(const Sweep& sweep, std::size_t m, float before) {
  const std::size_t length = m / lanes;

  std::array<float, lanes> v{};
  v[0] = before;
  for (std::size_t t = length - lead; t < length; ++t) {
    for (std::size_t j = 1; j < lanes; ++j)
      v[j] = sweep.step(j * length - length + t, v[j]);
  }
  const std::array<float, lanes> guess = v;
  for (std::size_t t = 0; t < length; ++t) {
    for (std::size_t j = 0; j < lanes; ++j) {
      v[j] = sweep.step(j * length + t, v[j]);
      sweep.store(j * length + t, v[j]);
    }
  }
  v[lanes - 1] = run_in_order(sweep, lanes * length, m, v[lanes - 1]);

  float carried = v[0];
  for (std::size_t j = 1; j < lanes; ++j) {
    if (std::bit_cast<std::uint32_t>(guess[j]) != std::bit_cast<std::uint32_t>(carried)) {
      ++taken.block_reruns;
      const std::size_t end = j + 1 == lanes ? m : j * length + length;
      sweep.before_rerun(j * length, end);
      v[j] = run_in_order(sweep, j * length, end, carried);
    }
    carried = v[j];
  }
  return carried;
}

// Right-hand side of interior equation k, 3 (dfb cxb^2 + dfa cxa^2), with cxa = cxb = 1.
float interior_rhs(const float* f, std::size_t k) {
  const double dfa = double{f[k]} - double{f[k - 1]};
  const double dfb = double{f[k + 1]} - double{f[k]};
  return static_cast<float>(3.0 * (dfb + dfa));
}

// d(0) after the forward sweep: the right-hand side of equation 0 reduced with that of
// equation 1 by the factor 1.
float first_swept(const float* f) {
  const double dfb = double{f[1]} - double{f[0]};
  const double dfc = double{f[2]} - double{f[1]};
  const auto first_rhs = static_cast<float>(2 * (dfb - dfc));
  return static_cast<float>(double{first_rhs} + double{interior_rhs(f, 1)});
}

// The forward sweep in order through interior equations 1, 2, ..., each difference of f
// serving two right-hand sides.
class ForwardInOrder {
 public:
  // From equation 0.
  explicit ForwardInOrder(const float* f) : ForwardInOrder(f, 0, first_swept(f)) {}
  // From equation k, whose swept right-hand side is v.
  ForwardInOrder(const float* f, std::size_t k, float v)
      : f_(f), here_(f[k + 1]), dfa_(here_ - double{f[k]}), v_(v) {}
  float value() const { return v_; }
  // d(k) of the next equation k, whose factor is given.
  float step(std::size_t k, double factor) {
    const double next = f_[k + 1];
    const double dfb = next - here_;
    const auto rhs = static_cast<float>(3.0 * (dfb + dfa_));
    v_ = static_cast<float>(double{rhs} + double{v_} * factor);
    dfa_ = dfb;
    here_ = next;
    return v_;
  }

 private:
  const float* f_;
  double here_, dfa_;
  float v_;
};

// The forward sweep through the fixed rows, with the right-hand sides formed inside it rather
// than in a pass and an array of their own: each is rounded to float as the general routine
// stores it, then used at once, so it is the same float.
struct ForwardThroughFixedRows {
  const float* f;
  float* d;
  std::size_t first;  // the equation of t = 0
  float step(std::size_t t, float previous) const {
    const std::size_t k = first + t;
    return static_cast<float>(double{interior_rhs(f, k)} + double{previous} * fixed_row.factor);
  }
  void store(std::size_t t, float v) const { d[first + t] = v; }
  void before_rerun(std::size_t /*begin*/, std::size_t /*end*/) const {}
};

// The back substitution through the fixed rows, from equation `first` down. The coefficient of
// s(k+1) in an interior row is 1, and the product by it is dropped.
template <class Store, class Restore>
struct BackThroughFixedRows {
  const float* d;
  Store save;
  Restore restore;
  std::size_t first;  // the equation of t = 0
  float step(std::size_t t, float next) const {
    return divide_by_fixed_pivot(double{d[first - t]} - double{next});
  }
  void store(std::size_t t, float v) const { save(first - t, v); }
  void before_rerun(std::size_t begin, std::size_t end) const {
    restore(first - (end - 1), first - begin);
  }
};

// The back substitution of the swept d, each slope s(k) handed to save(k, s(k)), from k = n-1
// down to 0. Where save overwrites d, restore(lo, hi) must store d(lo..hi) again.
template <class Store, class Restore>
void back_substitute(std::span<const float> d, const Store& save, const Restore& restore) {
  const std::size_t last = d.size() - 1;
  float v = static_cast<float>(double{d[last]} / last_pivot(last));
  save(last, v);
  if (last >= steady + min_blocked_steps) {
    v = run_in_speculative_blocks(
        BackThroughFixedRows<Store, Restore>{d.data(), save, restore, last - 1}, last - steady, v);
  } else {
    for (std::size_t k = last; k-- > steady;) {
      v = static_cast<float>((double{d[k]} - double{v}) / fixed_row.pivot);
      save(k, v);
    }
  }
  for (std::size_t k = std::min(last, steady); k-- > 1;) {
    v = static_cast<float>((double{d[k]} - double{v}) / unit.rows[k].pivot);
    save(k, v);
  }
  v = static_cast<float>((double{d[0]} - unit.upper0 * double{v}) / unit.rows[0].pivot);
  save(0, v);
}

}  // namespace

void forward_sweep(std::span<const float> f, std::span<float> d) {
  const std::size_t last = d.size() - 1;
  // Equation n-1, reduced with equation n-2 by the factor -1.
  const double dfy = double{f[last - 1]} - double{f[last - 2]};
  const double dfz = double{f[last]} - double{f[last - 1]};
  const auto last_rhs = static_cast<float>(2 * (dfy - dfz));
  const auto reduced_last =
      static_cast<float>(double{last_rhs} - double{interior_rhs(f.data(), last - 1)});

  ForwardInOrder in_order(f.data());
  d[0] = in_order.value();
  for (std::size_t k = 1; k < std::min(last, steady); ++k)
    d[k] = in_order.step(k, unit.rows[k].factor);
  float v = in_order.value();
  if (last >= steady + min_blocked_steps) {
    v = run_in_speculative_blocks(ForwardThroughFixedRows{f.data(), d.data(), steady},
                                  last - steady, v);
  } else {
    for (std::size_t k = steady; k < last; ++k)
      v = d[k] = in_order.step(k, fixed_row.factor);
  }
  d[last] = static_cast<float>(double{reduced_last} + double{v} * last_factor(last));
}

// The slopes overwrite d. A block of the back substitution that must run again finds its d
// again by the forward sweep in order from the nearest of 64 values of d kept before, which
// gives the same floats as the sweep that stored them.
void back_substitution_in_place(std::span<float> d, std::span<const float> f) {
  constexpr std::size_t kept = 64;
  const std::size_t spacing = d.size() / kept + 1;
  std::array<float, kept> d_kept{};  // d(c spacing)
  for (std::size_t c = 0; c * spacing < d.size(); ++c)
    d_kept[c] = d[c * spacing];
  float* const out = d.data();
  const float* const in = f.data();
  back_substitute(
      d, [out](std::size_t k, float v) { out[k] = v; },
      [&d_kept, spacing, out, in](std::size_t lo, std::size_t hi) {
        std::size_t k = (lo - 1) / spacing * spacing;
        ForwardInOrder in_order(in, k, d_kept[k / spacing]);
        while (k < hi) {
          ++k;
          const float v = in_order.step(k, row(k).factor);
          if (k >= lo) out[k] = v;
        }
      });
}

// The integrand formed as each slope is found, instead of in a pass of its own over the
// slopes: the product is the same, rounded once to float.
void back_substitution_times(std::span<const float> d, std::span<const float> a,
                             std::span<float> g) {
  const float* const in = a.data();
  float* const out = g.data();
  back_substitute(
      d,
      [in, out](std::size_t k, float v) { out[k] = static_cast<float>(double{in[k]} * double{v}); },
      [](std::size_t /*lo*/, std::size_t /*hi*/) {});
}

// The running sum of the Hermite steps with h = 1, as spline_integral writes it: the products
// h/2 and h^2/12 are exact and fold to the float constants themselves. Each sum overwrites
// f(k) once f(k) has been read, so the integral needs no array of its own.
void running_integral(std::span<float> f, std::span<const float> s) {
  constexpr double h = 1;
  constexpr float half = 0.5F;
  constexpr float twelfth = 1.0F / 12.0F;
  if (f.empty()) return;
  float q = 0;
  double before = f[0], slope_before = s[0];
  f[0] = q;
  for (std::size_t k = 1; k < f.size(); ++k) {
    const double here = f[k], slope = s[k];
    q = static_cast<float>(double{q} + (h * half) * (before + here) +
                           (h * h * twelfth) * (slope_before - slope));
    f[k] = q;
    before = here;
    slope_before = slope;
  }
}

SlowPaths slow_paths() {
  return taken;
}

}  // namespace unit_spline
