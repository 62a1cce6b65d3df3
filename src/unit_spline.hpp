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

// For tests, which must show that every path gives the same bits: while set on the calling
// thread, the kernels run only the code of the plain instruction set, as on a processor
// without AVX2. Other threads are not affected.
void use_plain_kernels(bool plain);

// Where a long sweep is cut into blocks on the calling thread's path, for tests that build
// data forcing a chosen block to run again. Block j of the forward sweep over n points begins
// at equation first + j length, and block j of the back substitution at equation
// first - j length; the last block runs on to the end of the sweep. Every block but the first
// starts `lead` equations early from the guess 0. blocks is 0 where the sweep runs in order.
// The layout is that of 32-bit data; 64-bit data always take the plain one, that of a thread
// with use_plain_kernels(true).
struct BlockLayout {
  std::size_t blocks = 0, length = 0, first = 0, lead = 0;
};
BlockLayout forward_blocks(std::size_t n);
BlockLayout back_blocks(std::size_t n);

// How often this thread took the slow paths of the kernels, which lets a test see them taken:
// back-substitution steps that divided by the pivot because the product by its reciprocal
// could have rounded to another float (near a half-way point, or outside the normal float
// range), blocks of a sweep run again because the value they were started from was not the
// value carried into them, and batches of the running sum run again because the rounding of a
// sum in the integer unit differed from the conversion's (at a tie, or outside the normal
// float range).
struct SlowPaths {
  std::size_t divisions = 0;
  std::size_t block_reruns = 0;
  std::size_t sum_reruns = 0;
};
SlowPaths slow_paths();

}  // namespace unit_spline
