// The unit-spaced kernels against the general routines on the explicit index 0, 1, ..., N-1,
// bit for bit, in both stored widths, and the generated paths that drive them: shared by the
// unit test and the fuzz target. The expected bits come from spline_derivative and
// spline_integral alone, which build and solve the band system of any abscissae and share no
// code with the kernels; the kernels' geometry (unit_spline.hpp) only decides where the data put
// their traps.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "library/kernels/unit_spline.hpp"

namespace kernel_oracle {

// What the generated data of each stored width need: the scales that keep a block's guess from
// settling, or put a value below the normal range. The steps through the fixed rows shrink a
// difference in the carried value by 2 - sqrt(3) = 0.268, 10^-0.572, each: over the lead of 96
// steps by 10^-55, over the shortest blocked block (4 leads) by 10^-220.
template <class Real>
struct Width;

template <>
struct Width<float> {
  using Bits = std::uint32_t;
  static constexpr unsigned bits = 32;
  // The jumps kind: runs of values near each.
  static constexpr float jump_high = 1e30F, jump_low = 1e-30F;
  // The rerun kinds: a guess started from 0 after values near `huge` carries a difference of
  // about 1e36 10^-55 = 1e-19 into the block, far above the units of the values near `tiny`;
  // a block later the difference has fallen below the float range, where both shrink alike.
  static constexpr float huge = 1e36F, tiny = 1e-30F;
  // The fallback kind: a scale that puts the vanishing slope below the normal range.
  static constexpr double fallback_scale = 0x1p-125;
  // Any bit pattern, for the fuzz target's decoder.
  static Bits scrambled(std::uint32_t seed, unsigned byte) {
    return static_cast<Bits>(seed * 2654435761U ^ (byte << 23));
  }
};

template <>
struct Width<double> {
  using Bits = std::uint64_t;
  static constexpr unsigned bits = 64;
  static constexpr double jump_high = 1e300, jump_low = 1e-300;
  // A double needs a difference of 10^-16 of the carried value to differ in its last bit, so
  // the guess cannot settle when huge / tiny > 10^(55 - 16), and the block after settles when
  // huge 10^-220 10^-55 < tiny 10^-16, huge / tiny < 10^259: near 1e300 then 1e-300 would leave
  // every block re-run up to about 1100 steps on. Both margins here are 10^110.
  static constexpr double huge = 1e75, tiny = 1e-75;
  static constexpr double fallback_scale = 0x1p-1021;
  static Bits scrambled(std::uint32_t seed, unsigned byte) {
    return (std::uint64_t{seed} * 0x9e3779b97f4a7c15U) ^ (std::uint64_t{byte} << 52);
  }
};

template <class Real>
std::uint64_t bits_of(Real x) {
  return std::bit_cast<typename Width<Real>::Bits>(x);
}
template <class Real>
Real from_bits(std::uint64_t bits) {
  return std::bit_cast<Real>(static_cast<typename Width<Real>::Bits>(bits));
}

template <class Real>
using limits = std::numeric_limits<Real>;

// The bits of the exponent field.
template <class Real>
inline constexpr typename Width<Real>::Bits exponent_field =
    std::bit_cast<typename Width<Real>::Bits>(limits<Real>::infinity());

// A signalling NaN with a payload: the bit below the quiet bit and the lowest bit.
template <class Real>
constexpr Real signalling_nan() {
  using Bits = typename Width<Real>::Bits;
  constexpr int quiet = limits<Real>::digits - 2;  // the top bit of the fraction
  return std::bit_cast<Real>(static_cast<Bits>(exponent_field<Real> | Bits{1} << (quiet - 1) | 1U));
}

// Specials: the values where IEEE arithmetic is at its edges, in the stored width.
template <class Real>
inline constexpr Real special_values[] = {
    limits<Real>::quiet_NaN(),
    -limits<Real>::quiet_NaN(),
    limits<Real>::infinity(),
    -limits<Real>::infinity(),
    -Real{0},
    Real{0},
    limits<Real>::denorm_min(),
    -limits<Real>::denorm_min(),
    limits<Real>::min() - limits<Real>::denorm_min(),  // the largest subnormal
    limits<Real>::min(),
    limits<Real>::max(),  // a right-hand side 3 (b(k+1) - b(k-1)) overflows
    -limits<Real>::max(),
    signalling_nan<Real>(),
    // Three times it is the largest float, exactly; three times the double lies half-way from
    // the largest double to 2^1024, and rounds to overflow.
    limits<Real>::max() / 3,
};

// f(Real{}) for the stored width of `bits` (32 or 64).
template <class F>
auto with_width(unsigned bits, F f) {
  return bits == 64 ? f(double{}) : f(float{});
}

template <class Real>
struct Path {
  std::vector<Real> a, b;
};

// How the samples are made. Each kind is a family of plain data but the three built to send one
// kernel down one slow path at a chosen place (flat came last, so that the committed seeds keep
// their kinds).
enum class Kind : std::uint8_t {
  random,         // uniform a in [50, 5000), b in [0.01, 2.01)
  random_walk,    // steps in [-0.5, 0.5): slopes that wander over a wide range
  quantized,      // whole a in 1..100, b in eighths 0..2: sums on short binary fractions
  jumps,          // runs of 64 values of b near jump_high or near jump_low
  wide,           // any finite value of any sign and exponent, subnormals and overflow included
  rerun_forward,  // the forward sweep's block `place` must run again
  rerun_back,     // the back substitutions' block `place` must run again
  fallback,       // the slope at `place` vanishes, where the 32-bit back substitutions divide
  flat,           // runs of 1 to 1024 equal values of b: right-hand sides of 0
};
inline constexpr int kinds = 9;

inline constexpr bool built(Kind kind) {
  return kind == Kind::rerun_forward || kind == Kind::rerun_back || kind == Kind::fallback;
}

// A value written over a sample after the data are made, as the bits of the stored width.
struct Special {
  bool in_a;
  std::size_t at;
  std::uint64_t bits;
};

template <class Real>
Special special(bool in_a, std::size_t at, Real value) {
  return {in_a, at, bits_of(value)};
}

struct Recipe {
  std::size_t n = 0;
  Kind kind = Kind::random;
  std::uint32_t seed = 0;
  std::size_t place = 0;  // the block or the equation of the built kinds
  std::vector<Special> specials;
  unsigned width = 32;  // the stored width, 32 or 64 bits
};

inline const char* kind_name(Kind kind) {
  constexpr const char* names[kinds] = {"random",     "random walk", "quantized",
                                        "jumps",      "wide",        "rerun forward",
                                        "rerun back", "fallback",    "flat"};
  return names[static_cast<int>(kind)];
}

// The recipe in words, enough to make the same path again; specials as their bits.
inline std::string describe(const Recipe& r) {
  std::string s = std::to_string(r.width) + " bits, N = " + std::to_string(r.n) + ", " +
                  kind_name(r.kind) + ", seed = " + std::to_string(r.seed);
  if (built(r.kind)) s += ", place = " + std::to_string(r.place);
  for (const Special& sp : r.specials) {
    char bits[19];
    std::snprintf(bits, sizeof bits, "0x%0*llx", static_cast<int>(r.width / 4),
                  static_cast<unsigned long long>(sp.bits));
    s += std::string(", ") + (sp.in_a ? "a[" : "b[") + std::to_string(sp.at) + "] = " + bits;
  }
  return s;
}

// A value in [0, 1) from 24 random bits for 32-bit data, from 53 for 64-bit data: the same on
// every standard library.
template <class Real>
Real unit_real(std::mt19937& gen) {
  if constexpr (Width<Real>::bits == 32) {
    return static_cast<float>(gen() >> 8) * 0x1p-24F;
  } else {
    const std::uint64_t high = gen() >> 5;
    const std::uint64_t low = gen() >> 6;
    return static_cast<double>(high << 26 | low) * 0x1p-53;
  }
}

// A value near `scale` of either sign.
template <class Real>
Real near(std::mt19937& gen, Real scale) {
  const Real v = scale * (1 + unit_real<Real>(gen));
  return (gen() & 1) != 0 ? v : -v;
}

// Any finite value: random bits with an exponent of all ones turned into one below it.
template <class Real>
Real any_finite(std::mt19937& gen) {
  using Bits = typename Width<Real>::Bits;
  constexpr Bits exponent = exponent_field<Real>;
  constexpr Bits lowest_exponent_bit = Bits{1} << (limits<Real>::digits - 1);
  auto bits = static_cast<Bits>(gen());
  if constexpr (sizeof(Real) == 8) bits = bits << 32 | gen();
  if ((bits & exponent) == exponent) bits &= ~lowest_exponent_bit;
  return std::bit_cast<Real>(bits);
}

// The vector lanes the forward sweep of 32-bit data runs in here: where the kernels were built
// with them, the widest this processor has, asked of the processor itself, but no wider than
// a test build forced (widest_lanes_forced).
inline unit_spline::VectorLanes widest_lanes_forced = unit_spline::VectorLanes::avx512;
inline unit_spline::VectorLanes vector_lanes_here() {
  using unit_spline::VectorLanes;
#if STIRLING_VECTOR_KERNELS
  if (widest_lanes_forced == VectorLanes::avx512 && __builtin_cpu_supports("avx512f") != 0)
    return VectorLanes::avx512;
  if (widest_lanes_forced != VectorLanes::none && __builtin_cpu_supports("avx2") != 0)
    return VectorLanes::avx2;
#endif
  return VectorLanes::none;
}

// The blocks of the forward sweep over n points of the stored width Real in this run.
template <class Real>
unit_spline::FixedRowSweep forward_geometry(std::size_t n) {
  if (std::is_same_v<Real, double>)
    return unit_spline::forward_geometry_wide(n, vector_lanes_here());
  return unit_spline::forward_geometry(n, vector_lanes_here());
}

// The blocks of the back substitutions over n points of the stored width Real in this run.
template <class Real>
unit_spline::FixedRowSweep back_geometry(std::size_t n) {
  return unit_spline::back_geometry(n, vector_lanes_here());
}

// The rerun kinds put values near `huge` on one side of the chosen block's lead and values
// near `tiny` on the other (Width): the guess that starts the block from 0 at the lead cannot
// settle, while every other block's lead lies among values of one size and settles.
//
// The fallback kind: b = sigma (k - k0)^2, whose spline has the slopes 2 sigma (k - k0), zero at
// k0 alone. The computed slope at k0 is rounding noise of a few units of the values near k0
// (or 0), and sigma = fallback_scale puts it below the normal range while every other slope
// (at least 2 sigma) and every swept right-hand side (at least about 2 sigma) stays normal:
// for 32-bit data the product by the reciprocal pivot leaves the normal range at step k0 alone.
template <class Real>
Path<Real> make_path(const Recipe& r) {
  using W = Width<Real>;
  const std::size_t n = r.n;
  std::mt19937 gen(r.seed);
  Path<Real> p{std::vector<Real>(n), std::vector<Real>(n)};
  Kind kind = r.kind;
  // The blocks of the sweep whose block `place` must run again.
  const unit_spline::FixedRowSweep g =
      kind == Kind::rerun_forward ? forward_geometry<Real>(n) : back_geometry<Real>(n);
  // A block can run again only in a blocked sweep, and never block 0.
  if ((kind == Kind::rerun_forward || kind == Kind::rerun_back) &&
      (!g.blocked() || r.place == 0 || r.place >= g.blocks())) {
    kind = Kind::random;
  }
  // The edge of the rerun kinds: b(k) is near huge for k < edge and near tiny from edge on
  // (forward), or near tiny for k < edge and near huge from edge on (back).
  std::size_t edge = 0;
  if (kind == Kind::rerun_forward) {
    // Equations below the lead start have huge right-hand sides 3 (b(k+1) - b(k-1)); from it on
    // they are tiny.
    edge = g.forward_equation(g.block_begin(r.place) - unit_spline::lead) - 1;
  } else if (kind == Kind::rerun_back) {
    // Equations above the lead start, the first step of the block's guess, carry huge slopes
    // down into it; from it down the right-hand sides are tiny.
    edge = g.back_equation(g.block_begin(r.place) - unit_spline::lead) + 2;
  }
  Real a = 1000, b = 1, scale = 1;
  std::size_t run_end = 0;
  for (std::size_t k = 0; k < n; ++k) {
    switch (kind) {
      case Kind::random:
        p.a[k] = 50 + 4950 * unit_real<Real>(gen);
        p.b[k] = static_cast<Real>(0.01) + 2 * unit_real<Real>(gen);
        break;
      case Kind::random_walk:
        p.a[k] = a += unit_real<Real>(gen) - Real{0.5};
        p.b[k] = b += unit_real<Real>(gen) - Real{0.5};
        break;
      case Kind::quantized:
        // Kept as first written: the half-way cases of the unit test were found with it.
        p.a[k] = static_cast<Real>(1 + gen() % 100);
        p.b[k] = static_cast<Real>(gen() % 17) / 8;
        break;
      case Kind::jumps:
        if (k % 64 == 0) scale = (gen() & 1) != 0 ? W::jump_high : W::jump_low;
        p.a[k] = 1 + unit_real<Real>(gen);
        p.b[k] = scale * (1 + unit_real<Real>(gen));
        break;
      case Kind::wide:
        p.a[k] = any_finite<Real>(gen);
        p.b[k] = any_finite<Real>(gen);
        break;
      case Kind::rerun_forward:
        p.a[k] = 1 + unit_real<Real>(gen);
        p.b[k] = near(gen, k < edge ? W::huge : W::tiny);
        break;
      case Kind::rerun_back:
        p.a[k] = 1 + unit_real<Real>(gen);
        p.b[k] = near(gen, k < edge ? W::tiny : W::huge);
        break;
      case Kind::fallback: {
        const double x = static_cast<double>(k) - static_cast<double>(r.place);
        p.a[k] = 1 + unit_real<Real>(gen);
        p.b[k] = static_cast<Real>(W::fallback_scale * (x * x));
        break;
      }
      case Kind::flat:
        if (k == run_end) {
          run_end = k + 1 + gen() % 1024;
          b = static_cast<Real>(0.01) + 2 * unit_real<Real>(gen);
        }
        p.a[k] = 1 + unit_real<Real>(gen);
        p.b[k] = b;
        break;
    }
  }
  for (const Special& sp : r.specials) {
    if (sp.at < n) (sp.in_a ? p.a : p.b)[sp.at] = from_bits<Real>(sp.bits);
  }
  return p;
}

// The integrand a db/di, rounded to the stored width, from the general slopes of b.
template <class Real>
std::vector<Real> integrand(std::span<const Real> a, std::span<const Real> slopes) {
  std::vector<Real> g(slopes.size());
  for (std::size_t k = 0; k < g.size(); ++k)
    g[k] = static_cast<Real>(double{a[k]} * double{slopes[k]});
  return g;
}

// The path integral as it is defined: the general routines on the explicit index.
template <class Real>
std::vector<Real> general_path_integral(const Path<Real>& p) {
  const std::vector<Real> i = unit_spline::index_of<Real>(p.a.size());
  return stirling::splines::spline_integral(
      i, integrand<Real>(p.a, stirling::splines::spline_derivative(i, p.b)));
}

// Bit for bit, but any NaN for any NaN: where two NaNs meet in an operation, IEEE arithmetic
// leaves open which one's sign and payload the result carries, and a compiler may swap the
// operands of a product or a sum, so those bits are no property of the routines.
template <class Real>
bool same_bits(std::span<const Real> x, std::span<const Real> y, std::size_t& at) {
  if (x.size() != y.size()) {
    at = std::min(x.size(), y.size());
    return false;
  }
  for (at = 0; at < x.size(); ++at) {
    if (bits_of(x[at]) != bits_of(y[at]) && !(std::isnan(x[at]) && std::isnan(y[at]))) {
      return false;
    }
  }
  return true;
}

// The general results on f that the kernels must give.
template <class Real>
struct General {
  std::vector<Real> slopes, integral;
};

// The slope kernels and the running integral on f, against the general results; where
// `times` is given, back_substitution_times too, against `product`, the slopes times `times`.
// Adds what differs to `out`.
template <class Real>
void check_kernels_on(const char* name, std::span<const Real> f, const General<Real>& general,
                      std::span<const Real> times, std::span<const Real> product,
                      std::string& out) {
  const std::size_t n = f.size();
  std::size_t at = 0;
  auto differ = [&](const char* what, std::span<const Real> fast, std::span<const Real> ok) {
    if (!same_bits(fast, ok, at)) {
      out += std::string(what) + " of " + name + " differs at " + std::to_string(at) + "; ";
    }
  };

  std::vector<Real> d(n);
  unit_spline::forward_sweep(f, d);
  std::vector<Real> d_again = d;
  if (!times.empty()) {
    std::vector<Real> fast(n);
    unit_spline::back_substitution_times(std::span<const Real>(d), times, fast);
    differ("back_substitution_times", fast, product);
  }
  unit_spline::back_substitution_in_place(std::span<Real>(d_again), f);
  differ("forward_sweep and back_substitution_in_place", d_again, general.slopes);

  std::vector<Real> q(f.begin(), f.end());
  unit_spline::running_integral(std::span<Real>(q), std::span<const Real>(general.slopes));
  differ("running_integral", q, general.integral);
}

// Everything that differs between the kernels and the general routines on p, or "" when every
// bit agrees: path_integral, and each kernel on b and on the integrand. The general routines
// and path_integral are reached through the overloads that pick the width of the arrays.
template <class Real>
std::string mismatches(const Path<Real>& p) {
  const std::vector<Real> i = unit_spline::index_of<Real>(p.a.size());
  const std::vector<Real> slopes_b = stirling::splines::spline_derivative(i, p.b);
  const std::vector<Real> g = integrand<Real>(p.a, slopes_b);
  const General<Real> of_g{stirling::splines::spline_derivative(i, g),
                           stirling::splines::spline_integral(i, g)};

  std::string out;
  std::size_t at = 0;
  if (!same_bits<Real>(stirling::path::path_integral(p.a, p.b), of_g.integral, at)) {
    out += "path_integral differs at " + std::to_string(at) + "; ";
  }
  if (p.a.size() >= unit_spline::min_points) {
    check_kernels_on<Real>("b", p.b, {slopes_b, stirling::splines::spline_integral(i, p.b)}, p.a, g,
                           out);
    check_kernels_on<Real>("the integrand", g, of_g, {}, {}, out);
  }
  return out;
}

// The same for the path of a recipe, in the recipe's width.
inline std::string mismatches(const Recipe& r) {
  return with_width(r.width, [&r](auto zero) { return mismatches(make_path<decltype(zero)>(r)); });
}

// The places that shape the kernels differently in a path of n points: the ends, the rows of
// the elimination table around its fixed point, and in a blocked sweep each block's first and
// last step and the start of its guess, in both directions, the blocks those of `forward` and
// `back`.
inline std::vector<std::size_t> telling_places(std::size_t n, unit_spline::FixedRowSweep forward,
                                               unit_spline::FixedRowSweep back) {
  std::vector<std::size_t> at = {0,
                                 1,
                                 2,
                                 3,
                                 unit_spline::steady - 1,
                                 unit_spline::steady,
                                 unit_spline::steady + 1,
                                 n / 2,
                                 n - 3,
                                 n - 2,
                                 n - 1};
  for (const bool is_forward : {true, false}) {
    const unit_spline::FixedRowSweep& g = is_forward ? forward : back;
    const auto equation = [&](std::size_t i) {
      return is_forward ? g.forward_equation(i) : g.back_equation(i);
    };
    if (!g.blocked()) continue;
    for (std::size_t j = 0; j < g.blocks(); ++j) {
      at.push_back(equation(g.block_begin(j)));
      at.push_back(equation(g.block_end(j) - 1));
      if (j > 0) at.push_back(equation(g.block_begin(j) - unit_spline::lead));
    }
  }
  std::erase_if(at, [n](std::size_t k) { return k >= n; });
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// The same with the plain blocks in both directions, as on every processor: the places of a
// decoded recipe, which must not depend on the machine.
inline std::vector<std::size_t> telling_places(std::size_t n) {
  return telling_places(n, unit_spline::FixedRowSweep{n}, unit_spline::FixedRowSweep{n});
}
// Those of this run's blocks.
template <class Real>
std::vector<std::size_t> telling_places_here(std::size_t n) {
  return telling_places(n, forward_geometry<Real>(n), back_geometry<Real>(n));
}

// The first length whose sweeps run in blocks, the first whose forward sweep of 32-bit data can
// run in vector blocks, and in wide vector blocks, and the first whose back substitutions of
// 32-bit data can run in wide vector blocks.
inline constexpr std::size_t first_blocked_n =
    unit_spline::steady + unit_spline::min_blocked_steps + 1;
inline constexpr std::size_t first_vector_n =
    unit_spline::steady + unit_spline::vector_blocks.min_steps() + 1;
inline constexpr std::size_t first_wide_vector_n =
    unit_spline::steady + unit_spline::wide_vector_blocks.min_steps() + 1;
inline constexpr std::size_t first_wide_back_n =
    unit_spline::steady + unit_spline::wide_back_blocks.min_steps() + 1;

// The bits of a decoded special: mostly the specials of the width themselves, the rest any bit
// pattern at all.
template <class Real>
std::uint64_t decoded_special(unsigned byte, std::uint32_t seed) {
  constexpr auto& values = special_values<Real>;
  return byte < 208 ? bits_of(values[byte % std::size(values)])
                    : Width<Real>::scrambled(seed, byte);
}

// A recipe from bytes, as the fuzz target takes them: byte 0 chooses the length class (byte 0
// mod 5) and the width (32 bits, or 64 where byte 0 / 5 is odd), bytes 1-2 the length within
// the class, byte 3 the kind, byte 4 the place of a built kind, bytes 5-8 the seed, then three
// bytes for each special (array and place, place, value). Missing bytes read as 0, so every
// input is a recipe.
inline Recipe decode(std::span<const std::uint8_t> bytes) {
  auto byte = [&](std::size_t k) -> unsigned { return k < bytes.size() ? bytes[k] : 0U; };
  const unsigned v = byte(1) << 8 | byte(2);
  Recipe r;
  switch (byte(0) % 5) {
    case 0:  // short: every way a sweep starts and ends without blocks
      r.n = 1 + v % 300;
      break;
    case 1:  // around the blocked threshold, with every remainder of the blocks
      r.n = first_blocked_n - 16 + v % 32;
      break;
    case 2:  // blocked, block lengths of every size up to a few times the threshold
      r.n = first_blocked_n + v % 8192;
      break;
    case 3:  // around a change of the kept values' spacing (every 64 points)
      r.n =
          unit_spline::kept * (first_blocked_n / unit_spline::kept + 1 + v % 128) + v / 128 % 3 - 1;
      break;
    default:  // long
      r.n = first_blocked_n + 4 * std::size_t{v} % 32768;
      break;
  }
  r.width = byte(0) / 5 % 2 == 0 ? 32 : 64;
  r.kind = static_cast<Kind>(byte(3) % kinds);
  r.seed = static_cast<std::uint32_t>(byte(5) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8));
  const std::vector<std::size_t> places = telling_places(r.n);
  if (r.kind == Kind::fallback) {
    r.place = byte(4) < 192 ? places[byte(4) % places.size()] : r.seed % r.n;
  } else {
    r.place = 1 + byte(4) % (unit_spline::lanes - 1);
  }
  for (std::size_t k = 9; k + 2 < bytes.size() && r.specials.size() < 8; k += 3) {
    Special sp;
    sp.in_a = (byte(k) & 1) != 0;
    sp.at = (byte(k) & 2) != 0 ? places[byte(k + 1) % places.size()]
                               : (byte(k) << 8 | byte(k + 1)) % r.n;
    sp.bits = with_width(
        r.width, [&](auto zero) { return decoded_special<decltype(zero)>(byte(k + 2), r.seed); });
    r.specials.push_back(sp);
  }
  return r;
}

}  // namespace kernel_oracle
