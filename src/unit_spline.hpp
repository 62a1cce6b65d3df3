// The not-a-knot spline on the unit-spaced abscissae 0, 1, ..., n-1, in kernels that each run
// one sweep of the slope solve or the running sum. They give the bits of spline_derivative and
// spline_integral on those abscissae (splines.hpp); path_integral chains them.
#pragma once

#include <cstddef>
#include <span>

namespace unit_spline {

// The fewest points the kernels take; fewer cannot carry a not-a-knot cubic. Each kernel takes
// the number of points n from the size of d (f for running_integral), n >= min_points, and
// reads or writes n values of every other span; nothing is checked (path_integral checks).
inline constexpr std::size_t min_points = 4;

// Each kernel comes in the two stored widths, 32 and 64 bits, with the bits of the general
// routines of that width.

// d = the right-hand sides of the slope system of f after the forward elimination sweep.
void forward_sweep(std::span<const float> f, std::span<float> d);
void forward_sweep(std::span<const double> f, std::span<double> d);

// d, the swept right-hand sides of the slope system of f, becomes the knot slopes of f, by
// back substitution.
void back_substitution_in_place(std::span<float> d, std::span<const float> f);
void back_substitution_in_place(std::span<double> d, std::span<const double> f);

// g(k) = a(k) s(k), rounded to the stored width, with s the knot slopes from the swept d.
void back_substitution_times(std::span<const float> d, std::span<const float> a,
                             std::span<float> g);
void back_substitution_times(std::span<const double> d, std::span<const double> a,
                             std::span<double> g);

// In place, f becomes the running integral of the spline through f whose knot slopes are s.
void running_integral(std::span<float> f, std::span<const float> s);
void running_integral(std::span<double> f, std::span<const double> s);

// How the kernels cut their work, for the tests that drive each path on purpose. The
// elimination rows reach their fixed point at row `steady`: each sweep through the slope
// system of n points runs through the fixed rows in n-1-steady steps, the forward sweep from
// equation steady up (step t is equation steady+t), the back substitution from equation n-2
// down (step t is equation n-2-t). A sweep of at least min_blocked_steps such steps runs as
// `lanes` blocks side by side, each block but the first started `lead` steps early from a
// guess; the last block takes the remainder.
inline constexpr std::size_t steady = 17;
inline constexpr std::size_t lanes = 8;
inline constexpr std::size_t lead = 96;
inline constexpr std::size_t min_blocked_steps = lanes * 4 * lead;
// back_substitution_in_place keeps this many values of d, evenly spaced, to find a block's d
// again.
inline constexpr std::size_t kept = 64;

struct FixedRowSweep {
  std::size_t n;  // points of the system, n >= min_points
  constexpr std::size_t steps() const { return n - 1 < steady ? 0 : n - 1 - steady; }
  constexpr bool blocked() const { return n > steady + min_blocked_steps; }
  constexpr std::size_t block_length() const { return steps() / lanes; }
  constexpr std::size_t block_begin(std::size_t j) const { return j * block_length(); }
  constexpr std::size_t block_end(std::size_t j) const {
    return j + 1 == lanes ? steps() : block_begin(j + 1);
  }
  constexpr std::size_t forward_equation(std::size_t t) const { return steady + t; }
  constexpr std::size_t back_equation(std::size_t t) const { return n - 2 - t; }
  // d(c kept_spacing()), c = 0, 1, ..., are the values back_substitution_in_place keeps.
  constexpr std::size_t kept_spacing() const { return n / kept + 1; }
};

#ifdef STIRLING_COUNT_SLOW_PATHS
// A build for the tests alone counts, per thread, the slow paths of the kernels, which lets a
// test see them taken: back-substitution steps that divided by the pivot because the product
// by its reciprocal could have rounded to another float (near a half-way point, or outside the
// normal float range), and blocks of a sweep run again because the value they were started
// from was not the value carried into them. The library itself keeps no state.
struct SlowPaths {
  std::size_t divisions = 0;
  std::size_t lowest_division = static_cast<std::size_t>(-1);  // equations that divided
  std::size_t highest_division = 0;
  std::size_t block_reruns = 0;
  unsigned rerun_blocks = 0;  // bit j: block j of a sweep ran again
};
SlowPaths slow_paths();  // since the last reset
void reset_slow_paths();
#endif

}  // namespace unit_spline
