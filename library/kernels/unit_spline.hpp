// The not-a-knot spline on the unit-spaced abscissae 0, 1, ..., n-1, in kernels that each run
// one sweep of the slope solve or the running sum. They give the bits of spline_derivative and
// spline_integral on those abscissae (splines.hpp); path_integral chains them.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace unit_spline {

// The fewest points the kernels take; fewer cannot carry a not-a-knot cubic. Each kernel takes
// the number of points n from the size of d (f for running_integral), n >= min_points, and
// reads or writes n values of every other span; nothing is checked (path_integral checks).
inline constexpr std::size_t min_points = 4;

// The abscissae 0, 1, ..., n-1 written out, for the general routines that stand in for the
// kernels below min_points.
template <class Real>
std::vector<Real> index_of(std::size_t n) {
  std::vector<Real> index(n);
  for (std::size_t k = 0; k < n; ++k)
    index[k] = static_cast<Real>(k);
  return index;
}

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
// equation steady up (step i is equation steady+i), the back substitution from equation n-2
// down (step i is equation n-2-i). A sweep of at least shape.min_steps() such steps runs as
// shape.blocks blocks side by side, each block but the first started `lead` steps early from a
// guess; every block but the last is shape.multiple steps long, or a multiple of it, and the
// last takes the remainder.
inline constexpr std::size_t steady = 17;
inline constexpr std::size_t lead = 96;

struct BlockShape {
  std::size_t blocks;    // side by side
  std::size_t multiple;  // of the length of every block but the last
  constexpr std::size_t min_steps() const { return blocks * 4 * lead; }
  constexpr bool operator==(const BlockShape&) const = default;
};
// The blocks of every sweep on the plain instruction set, of the back substitutions on a
// processor without AVX-512, and of those too short for wide_back_blocks. On one with AVX2 the
// back substitution in place, and the forward sweep of 32-bit data too short for
// vector_blocks, run these blocks in two vectors of four double lanes, one block a lane, four
// steps at a time, hence the multiple of 4.
inline constexpr BlockShape plain_blocks{8, 4};
// The forward sweep of 32-bit data on a processor with AVX2: three vectors of four double
// lanes, four steps at a time.
inline constexpr BlockShape vector_blocks{12, 4};
// The same on a processor with AVX-512, for both widths: two vectors of eight double lanes,
// eight steps at a time; where a sweep is too short for them, vector_blocks (32-bit data) or
// plain_blocks (64-bit data).
inline constexpr BlockShape wide_vector_blocks{16, 8};
// The back substitutions on a processor with AVX-512: two vectors of eight double lanes, four
// steps at a time; where a sweep is too short for them, plain_blocks.
inline constexpr BlockShape wide_back_blocks{16, 4};
inline constexpr std::size_t lanes = plain_blocks.blocks;
inline constexpr std::size_t min_blocked_steps = plain_blocks.min_steps();
// back_substitution_in_place keeps this many values of d, evenly spaced, to find a block's d
// again.
inline constexpr std::size_t kept = 64;

struct FixedRowSweep {
  std::size_t n;  // points of the system, n >= min_points
  BlockShape shape = plain_blocks;
  constexpr std::size_t steps() const { return n - 1 < steady ? 0 : n - 1 - steady; }
  constexpr bool blocked() const { return steps() >= shape.min_steps(); }
  constexpr std::size_t blocks() const { return shape.blocks; }
  constexpr std::size_t block_length() const {
    return steps() / shape.blocks / shape.multiple * shape.multiple;
  }
  constexpr std::size_t block_begin(std::size_t j) const { return j * block_length(); }
  constexpr std::size_t block_end(std::size_t j) const {
    return j + 1 == shape.blocks ? steps() : block_begin(j + 1);
  }
  constexpr std::size_t forward_equation(std::size_t i) const { return steady + i; }
  constexpr std::size_t back_equation(std::size_t i) const { return n - 2 - i; }
  // d(c kept_spacing()), c = 0, 1, ..., are the values back_substitution_in_place keeps.
  constexpr std::size_t kept_spacing() const { return n / kept + 1; }
};

// The vector kernels are built for x86-64 with GCC or Clang, and chosen at run time, where the
// processor has AVX2. Not on Windows: there GCC cannot keep a 32-byte vector spilled to the
// stack aligned, and the plain kernels run. A build for the tests alone may leave them out
// (STIRLING_PLAIN_KERNELS), to run as on a processor without AVX2.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32) && !defined(STIRLING_PLAIN_KERNELS)
#define STIRLING_VECTOR_KERNELS 1
#else
#define STIRLING_VECTOR_KERNELS 0
#endif
inline constexpr bool vector_kernels_built = STIRLING_VECTOR_KERNELS != 0;

// The geometry of the forward sweep over n points, where `lanes` says which vector lanes its
// blocks may run in (32-bit data on a processor with AVX2 or AVX-512): in the widest blocks
// the sweep is long enough for, in plain blocks otherwise. The back substitutions take
// back_geometry: wide_back_blocks in AVX-512 lanes, plain blocks otherwise.
enum class VectorLanes { none, avx2, avx512 };
constexpr FixedRowSweep forward_geometry(std::size_t n, VectorLanes lanes) {
  const FixedRowSweep in_wide_vectors{n, wide_vector_blocks}, in_vectors{n, vector_blocks};
  if (lanes == VectorLanes::avx512 && in_wide_vectors.blocked()) return in_wide_vectors;
  return lanes != VectorLanes::none && in_vectors.blocked() ? in_vectors : FixedRowSweep{n};
}
// 64-bit data take the wide blocks or the plain ones: their AVX2 lanes were no faster.
constexpr FixedRowSweep forward_geometry_wide(std::size_t n, VectorLanes lanes) {
  const FixedRowSweep in_wide_vectors{n, wide_vector_blocks};
  return lanes == VectorLanes::avx512 && in_wide_vectors.blocked() ? in_wide_vectors
                                                                   : FixedRowSweep{n};
}
constexpr FixedRowSweep back_geometry(std::size_t n, VectorLanes lanes) {
  const FixedRowSweep in_wide_vectors{n, wide_back_blocks};
  return lanes == VectorLanes::avx512 && in_wide_vectors.blocked() ? in_wide_vectors
                                                                   : FixedRowSweep{n};
}

// The running sum of 32-bit data runs a chain of one add a step on x86-64 (SSE2, which every
// such processor has), but in a build of the plain kernels alone: its sums rounded in the
// integer unit, or in vector lanes (AVX2 or AVX-512) on the grid of the floats of the sum's
// binade. There a sum of at least min_batched_points points runs in batches of sum_batch steps,
// each kept only when its chain agreed with the formula at every step and run again in order
// otherwise; shorter sums run in order.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(STIRLING_PLAIN_KERNELS)
#define STIRLING_INTEGER_ROUNDED_SUM 1
#else
#define STIRLING_INTEGER_ROUNDED_SUM 0
#endif
inline constexpr bool integer_rounded_sum_built = STIRLING_INTEGER_ROUNDED_SUM != 0;
inline constexpr std::size_t sum_batch = 256;
inline constexpr std::size_t min_batched_points = 1024;
// The running sum of 64-bit data runs in stages in batches of compensated_batch steps in
// vector lanes (AVX2 or AVX-512), the steps beyond the whole batches in order.
inline constexpr std::size_t compensated_batch = 64;

#ifdef STIRLING_COUNT_SLOW_PATHS
// A build for the tests alone counts, per thread, the slow paths of the kernels, which lets a
// test see them taken: back-substitution steps that divided by the pivot because the product
// by its reciprocal could have rounded to another float (near a half-way point, or outside the
// normal float range), blocks of a sweep run again because the value they were started from
// was not the value carried into them, and batches of the running sum run again because the
// float its shortened chain carried differed from the formula's (at or next to a tie, or
// outside the normal float range). The library itself keeps no state.
struct SlowPaths {
  std::size_t divisions = 0;
  std::size_t lowest_division = static_cast<std::size_t>(-1);  // equations that divided
  std::size_t highest_division = 0;
  std::size_t block_reruns = 0;
  unsigned rerun_blocks = 0;  // bit j: block j of a sweep ran again
  std::size_t sum_reruns = 0;
};
SlowPaths slow_paths();  // since the last reset
void reset_slow_paths();

// The same build lets a test choose the instruction set of the kernels, so that the oracle runs
// every path this processor can run: `chosen` (what the processor asks for, as the library
// does), `avx512`, `avx2` or `plain`; each path but `chosen` uses no wider lanes than it names.
// A test forces only what the processor has (avx2_here, avx512_here).
enum class Lanes { chosen, avx512, avx2, plain };
void force_lanes(Lanes lanes);
bool avx2_here();  // the processor's own answers, whatever is forced
bool avx512_here();
#endif

}  // namespace unit_spline
