// The unit-spaced kernels against the general routines on the explicit index 0, 1, ..., N-1,
// bit for bit, and the generated paths that drive them: shared by the unit test and the fuzz
// target. The expected bits come from spline_derivative and spline_integral alone, which build
// and solve the band system of any abscissae and share no code with the kernels; the kernels'
// geometry (unit_spline.hpp) only decides where the data put their traps.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "unit_spline.hpp"

namespace kernel_oracle {

struct Path {
  std::vector<float> a, b;
};

// How the samples are made. Each kind but the last three is a family of plain data; the last
// three are built to send one kernel down one slow path at a chosen place.
enum class Kind : std::uint8_t {
  random,         // uniform a in [50, 5000), b in [0.01, 2.01)
  random_walk,    // steps in [-0.5, 0.5): slopes that wander over a wide range
  quantized,      // whole a in 1..100, b in eighths 0..2: sums on short binary fractions
  jumps,          // runs of 64 values of b near 1e30 or near 1e-30
  wide,           // any finite float of any sign and exponent, subnormals and overflow included
  rerun_forward,  // the forward sweep's block `place` must run again
  rerun_back,     // the back substitutions' block `place` must run again
  fallback,       // the back substitutions divide at equation `place`
};
inline constexpr int kinds = 8;

// A value written over a sample after the data are made.
struct Special {
  bool in_a;
  std::size_t at;
  float value;
};

struct Recipe {
  std::size_t n = 0;
  Kind kind = Kind::random;
  std::uint32_t seed = 0;
  std::size_t place = 0;  // the block or the equation of the built kinds
  std::vector<Special> specials;
};

inline const char* kind_name(Kind kind) {
  constexpr const char* names[kinds] = {"random", "random walk",   "quantized",  "jumps",
                                        "wide",   "rerun forward", "rerun back", "fallback"};
  return names[static_cast<int>(kind)];
}

// The recipe in words, enough to make the same path again.
inline std::string describe(const Recipe& r) {
  std::string s = "N = " + std::to_string(r.n) + ", " + kind_name(r.kind) +
                  ", seed = " + std::to_string(r.seed);
  if (r.kind >= Kind::rerun_forward) s += ", place = " + std::to_string(r.place);
  for (const Special& sp : r.specials) {
    s += std::string(", ") + (sp.in_a ? "a[" : "b[") + std::to_string(sp.at) +
         "] = " + std::to_string(std::bit_cast<std::uint32_t>(sp.value)) + " (bits)";
  }
  return s;
}

// A float in [0, 1) from 24 random bits: the same on every standard library.
inline float unit_float(std::mt19937& gen) {
  return static_cast<float>(gen() >> 8) * 0x1p-24F;
}

// A value near `scale` of either sign.
inline float near(std::mt19937& gen, float scale) {
  const float v = scale * (1 + unit_float(gen));
  return (gen() & 1) != 0 ? v : -v;
}

// Any finite float: random bits with an exponent of all ones turned into one below it.
inline float any_finite(std::mt19937& gen) {
  auto bits = static_cast<std::uint32_t>(gen());
  if ((bits & 0x7f800000U) == 0x7f800000U) bits &= ~0x00800000U;
  return std::bit_cast<float>(bits);
}

// The rerun kinds put values near `huge` on one side of the chosen block's lead and values
// near `tiny` on the other: the guess that starts the block from 0 at the lead carries a
// difference of about huge 0.27^lead = 1e-19 into the block, far above the tiny values'
// units, so it cannot settle, while every other block's lead lies among values of one size
// and settles.
inline constexpr float huge = 1e36F;
inline constexpr float tiny = 1e-30F;

// The fallback kind: b = sigma (k - k0)^2, whose spline has the slopes 2 sigma (k - k0), zero at
// k0 alone. The computed slope at k0 is rounding noise of a few units of the values near k0
// (or 0), and sigma = 2^-125 puts it below the normal float range while every other slope
// (at least 2 sigma) and every swept right-hand side (at least about 2 sigma) stays normal:
// the product by the reciprocal pivot leaves the normal range at step k0 alone.
inline constexpr double fallback_scale = 0x1p-125;

inline Path make_path(const Recipe& r) {
  const std::size_t n = r.n;
  std::mt19937 gen(r.seed);
  Path p{std::vector<float>(n), std::vector<float>(n)};
  const unit_spline::FixedRowSweep g{n};
  Kind kind = r.kind;
  // A block can run again only in a blocked sweep, and never block 0.
  if ((kind == Kind::rerun_forward || kind == Kind::rerun_back) &&
      (!g.blocked() || r.place == 0 || r.place >= unit_spline::lanes)) {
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
  float a = 1000, b = 1, scale = 1;
  for (std::size_t k = 0; k < n; ++k) {
    switch (kind) {
      case Kind::random:
        p.a[k] = 50 + 4950 * unit_float(gen);
        p.b[k] = 0.01F + 2 * unit_float(gen);
        break;
      case Kind::random_walk:
        p.a[k] = a += unit_float(gen) - 0.5F;
        p.b[k] = b += unit_float(gen) - 0.5F;
        break;
      case Kind::quantized:
        // Kept as first written: the half-way cases of the unit test were found with it.
        p.a[k] = static_cast<float>(1 + gen() % 100);
        p.b[k] = static_cast<float>(gen() % 17) / 8;
        break;
      case Kind::jumps:
        if (k % 64 == 0) scale = (gen() & 1) != 0 ? 1e30F : 1e-30F;
        p.a[k] = 1 + unit_float(gen);
        p.b[k] = scale * (1 + unit_float(gen));
        break;
      case Kind::wide:
        p.a[k] = any_finite(gen);
        p.b[k] = any_finite(gen);
        break;
      case Kind::rerun_forward:
        p.a[k] = 1 + unit_float(gen);
        p.b[k] = near(gen, k < edge ? huge : tiny);
        break;
      case Kind::rerun_back:
        p.a[k] = 1 + unit_float(gen);
        p.b[k] = near(gen, k < edge ? tiny : huge);
        break;
      case Kind::fallback: {
        const double x = static_cast<double>(k) - static_cast<double>(r.place);
        p.a[k] = 1 + unit_float(gen);
        p.b[k] = static_cast<float>(fallback_scale * (x * x));
        break;
      }
    }
  }
  for (const Special& sp : r.specials) {
    if (sp.at < n) (sp.in_a ? p.a : p.b)[sp.at] = sp.value;
  }
  return p;
}

inline std::vector<float> unit_index(std::size_t n) {
  std::vector<float> i(n);
  for (std::size_t k = 0; k < n; ++k)
    i[k] = static_cast<float>(k);
  return i;
}

// The integrand a db/di, rounded to float, from the general slopes of b.
inline std::vector<float> integrand(std::span<const float> a, std::span<const float> slopes) {
  std::vector<float> g(slopes.size());
  for (std::size_t k = 0; k < g.size(); ++k)
    g[k] = static_cast<float>(double{a[k]} * double{slopes[k]});
  return g;
}

// The path integral as it is defined: the general routines on the explicit index.
inline std::vector<float> general_path_integral(const Path& p) {
  const std::vector<float> i = unit_index(p.a.size());
  return stirling::splines::spline_integral(
      i, integrand(p.a, stirling::splines::spline_derivative(i, p.b)));
}

// Bit for bit, but any NaN for any NaN: where two NaNs meet in an operation, IEEE arithmetic
// leaves open which one's sign and payload the result carries, and a compiler may swap the
// operands of a product or a sum, so those bits are no property of the routines.
inline bool same_bits(std::span<const float> x, std::span<const float> y, std::size_t& at) {
  if (x.size() != y.size()) {
    at = std::min(x.size(), y.size());
    return false;
  }
  for (at = 0; at < x.size(); ++at) {
    if (std::bit_cast<std::uint32_t>(x[at]) != std::bit_cast<std::uint32_t>(y[at]) &&
        !(std::isnan(x[at]) && std::isnan(y[at]))) {
      return false;
    }
  }
  return true;
}

// The general results on f that the kernels must give.
struct General {
  std::vector<float> slopes, integral;
};

// The slope kernels and the running integral on f, against the general results; where
// `times` is given, back_substitution_times too, against `product`, the slopes times `times`.
// Adds what differs to `out`.
inline void check_kernels_on(const char* name, std::span<const float> f, const General& general,
                             std::span<const float> times, std::span<const float> product,
                             std::string& out) {
  const std::size_t n = f.size();
  std::size_t at = 0;
  auto differ = [&](const char* what, std::span<const float> fast, std::span<const float> ok) {
    if (!same_bits(fast, ok, at)) {
      out += std::string(what) + " of " + name + " differs at " + std::to_string(at) + "; ";
    }
  };

  std::vector<float> d(n);
  unit_spline::forward_sweep(f, d);
  std::vector<float> d_again = d;
  if (!times.empty()) {
    std::vector<float> fast(n);
    unit_spline::back_substitution_times(d, times, fast);
    differ("back_substitution_times", fast, product);
  }
  unit_spline::back_substitution_in_place(d_again, f);
  differ("forward_sweep and back_substitution_in_place", d_again, general.slopes);

  std::vector<float> q(f.begin(), f.end());
  unit_spline::running_integral(q, general.slopes);
  differ("running_integral", q, general.integral);
}

// Everything that differs between the kernels and the general routines on p, or "" when every
// bit agrees: path_integral, and each kernel on b and on the integrand.
inline std::string mismatches(const Path& p) {
  const std::vector<float> i = unit_index(p.a.size());
  const std::vector<float> slopes_b = stirling::splines::spline_derivative(i, p.b);
  const std::vector<float> g = integrand(p.a, slopes_b);
  const General of_g{stirling::splines::spline_derivative(i, g),
                     stirling::splines::spline_integral(i, g)};

  std::string out;
  std::size_t at = 0;
  if (!same_bits(stirling::path::path_integral(p.a, p.b), of_g.integral, at)) {
    out += "path_integral differs at " + std::to_string(at) + "; ";
  }
  if (p.a.size() >= unit_spline::min_points) {
    check_kernels_on("b", p.b, {slopes_b, stirling::splines::spline_integral(i, p.b)}, p.a, g, out);
    check_kernels_on("the integrand", g, of_g, {}, {}, out);
  }
  return out;
}

// Specials: the values where IEEE arithmetic is at its edges.
inline constexpr float special_values[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    -0.0F,
    0.0F,
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    0x1.fffffcp-127F,  // the largest subnormal
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::max(),  // a right-hand side 3 (b(k+1) - b(k-1)) overflows
    -std::numeric_limits<float>::max(),
    std::bit_cast<float>(0x7fa00001U),  // a signalling NaN with a payload
};

// The places that shape the kernels differently in a path of n points: the ends, the rows of
// the elimination table around its fixed point, and in a blocked sweep each block's first and
// last step and the start of its guess, in both directions.
inline std::vector<std::size_t> telling_places(std::size_t n) {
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
  const unit_spline::FixedRowSweep g{n};
  if (g.blocked()) {
    for (std::size_t j = 0; j < unit_spline::lanes; ++j) {
      for (const std::size_t t : {g.block_begin(j), g.block_end(j) - 1}) {
        at.push_back(g.forward_equation(t));
        at.push_back(g.back_equation(t));
      }
      if (j > 0) {
        at.push_back(g.forward_equation(g.block_begin(j) - unit_spline::lead));
        at.push_back(g.back_equation(g.block_begin(j) - unit_spline::lead));
      }
    }
  }
  std::erase_if(at, [n](std::size_t k) { return k >= n; });
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// The first length whose sweeps run in blocks.
inline constexpr std::size_t first_blocked_n =
    unit_spline::steady + unit_spline::min_blocked_steps + 1;

// A recipe from bytes, as the fuzz target takes them: byte 0 chooses the length class and bytes
// 1-2 the length within it, byte 3 the kind, byte 4 the place of a built kind, bytes 5-8 the
// seed, then three bytes for each special (array and place, place, value). Missing bytes read
// as 0, so every input is a recipe.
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
  r.kind = static_cast<Kind>(byte(3) % kinds);
  r.seed = static_cast<std::uint32_t>(byte(5) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8));
  const std::vector<std::size_t> places = telling_places(r.n);
  if (r.kind == Kind::fallback) {
    r.place = byte(4) < 192 ? places[byte(4) % places.size()] : r.seed % r.n;
  } else {
    r.place = 1 + byte(4) % (unit_spline::lanes - 1);
  }
  constexpr std::size_t values = std::size(special_values);
  for (std::size_t k = 9; k + 2 < bytes.size() && r.specials.size() < 8; k += 3) {
    Special sp;
    sp.in_a = (byte(k) & 1) != 0;
    sp.at = (byte(k) & 2) != 0 ? places[byte(k + 1) % places.size()]
                               : (byte(k) << 8 | byte(k + 1)) % r.n;
    // Mostly the specials themselves; the rest any bit pattern at all.
    sp.value = byte(k + 2) < 208 ? special_values[byte(k + 2) % values]
                                 : std::bit_cast<float>(static_cast<std::uint32_t>(
                                       r.seed * 2654435761U ^ (byte(k + 2) << 23)));
    r.specials.push_back(sp);
  }
  return r;
}

}  // namespace kernel_oracle
