// Speed of the numerical core over a smooth closed cycle of N points, N = 1e2 .. 1e7, and the
// chain that path_integral is measured against. One item is one point; per_point is the time
// of one point of one call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <type_traits>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "library/kernels/unit_spline.hpp"

namespace {

// The clockwise ellipse a = 150 - 50 sin(theta), b = 1.5 + 0.5 cos(theta), closed.
struct Cycle {
  std::vector<float> i, a, b;
  explicit Cycle(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      const double theta =
          2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n - 1);
      i.push_back(static_cast<float>(k));
      a.push_back(static_cast<float>(150 - 50 * std::sin(theta)));
      b.push_back(static_cast<float>(1.5 + 0.5 * std::cos(theta)));
    }
  }
};

void count_points(benchmark::State& state) {
  const auto n = state.range(0);
  state.SetItemsProcessed(state.iterations() * n);
  // Seconds per point, printed with an SI prefix (n for ns).
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_SplineDerivative(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(stirling::splines::spline_derivative(c.i, c.b));
  count_points(state);
}

void BM_SplineIntegral(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(stirling::splines::spline_integral(c.i, c.a));
  count_points(state);
}

void BM_PathIntegral(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(stirling::path::path_integral(c.a, c.b));
  count_points(state);
}

// The same path on 64-bit data.
void BM_PathIntegral64(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  const std::vector<double> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
  for (auto _ : state)
    benchmark::DoNotOptimize(stirling::path::path_integral(a, b));
  count_points(state);
}

// The running sum alone, written as the formula reads, one step after the other: the yardstick
// of path_integral. Each step starts from the value the step before stored, so no two steps
// overlap, and unlike the slope sweeps the carried value never forgets an error, so no block
// can start from a guess; path_integral's own sum of 32-bit data runs a shorter chain than this
// one (one add a step, checked against the formula). Its off-chain
// terms, the trapezoid and the slope correction, are streamed from two arrays that exist
// already; the sums are stored as path_integral stores them. Real is the stored width: 32-bit
// data add the trapezoid and then the correction to the float carried in; 64-bit data form
// each interval's integral first and add it to a compensated sum, whose chain is one add a
// step, the compensation and the output beside it, as path_integral does.
template <class Real>
void BM_RunningSumChain(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Cycle c(n);
  const std::vector<Real> f(c.a.begin(), c.a.end()), s(c.b.begin(), c.b.end());
  const auto q = std::make_unique<Real[]>(n);
  constexpr Real half = Real{1} / Real{2};
  constexpr Real twelfth = Real{1} / Real{12};
  for (auto _ : state) {
    q[0] = 0;
    if constexpr (std::is_same_v<Real, float>) {
      float v = 0;
      for (std::size_t k = 1; k < n; ++k) {
        v = static_cast<float>(double{v} + double{half} * (double{f[k - 1]} + double{f[k]}) +
                               double{twelfth} * (double{s[k - 1]} - double{s[k]}));
        q[k] = v;
      }
    } else {
      double sum = 0, compensation = 0;
      for (std::size_t k = 1; k < n; ++k) {
        const double term = half * (f[k - 1] + f[k]) + twelfth * (s[k - 1] - s[k]);
        const double t = sum + term;
        compensation += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
        sum = t;
        q[k] = sum + compensation;
      }
    }
    benchmark::DoNotOptimize(q.get());
    benchmark::ClobberMemory();
  }
  count_points(state);
}

// The five sweeps of path_integral one by one, on arrays that exist already (no page faults),
// each sweep's time a point as a counter: what each technique buys, sweep by sweep.
template <class Real>
void BM_Sweeps(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Cycle c(n);
  const std::vector<Real> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
  std::vector<Real> d(n), w(n);
  using Clock = std::chrono::steady_clock;
  const char* const names[] = {"forward_b", "back_times_a", "forward_g", "back_in_place", "sum"};
  double seconds[5] = {};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    unit_spline::forward_sweep(std::span<const Real>(b), std::span<Real>(d));
    const Clock::time_point t1 = Clock::now();
    unit_spline::back_substitution_times(std::span<const Real>(d), std::span<const Real>(a),
                                         std::span<Real>(w));
    const Clock::time_point t2 = Clock::now();
    unit_spline::forward_sweep(std::span<const Real>(w), std::span<Real>(d));
    const Clock::time_point t3 = Clock::now();
    unit_spline::back_substitution_in_place(std::span<Real>(d), std::span<const Real>(w));
    const Clock::time_point t4 = Clock::now();
    unit_spline::running_integral(std::span<Real>(w), std::span<const Real>(d));
    const Clock::time_point t5 = Clock::now();
    const Clock::time_point t[] = {t0, t1, t2, t3, t4, t5};
    for (std::size_t p = 0; p < 5; ++p)
      seconds[p] += std::chrono::duration<double>(t[p + 1] - t[p]).count();
    benchmark::DoNotOptimize(w.data());
    benchmark::ClobberMemory();
  }
  const double points = static_cast<double>(state.iterations()) * static_cast<double>(n);
  for (std::size_t p = 0; p < 5; ++p)
    state.counters[names[p]] = benchmark::Counter(seconds[p] / points * 1e9);
  count_points(state);
}

BENCHMARK(BM_SplineDerivative)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_SplineIntegral)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_PathIntegral)->RangeMultiplier(10)->Range(100, 10000000);
BENCHMARK(BM_PathIntegral64)->RangeMultiplier(10)->Range(100, 10000000);
BENCHMARK(BM_RunningSumChain<float>)
    ->Name("BM_RunningSumChain")
    ->RangeMultiplier(10)
    ->Range(100, 10000000);
BENCHMARK(BM_RunningSumChain<double>)
    ->Name("BM_RunningSumChain64")
    ->RangeMultiplier(10)
    ->Range(100, 10000000);
BENCHMARK(BM_Sweeps<float>)->Name("BM_Sweeps")->Arg(10000)->Arg(1000000)->Arg(10000000);
BENCHMARK(BM_Sweeps<double>)->Name("BM_Sweeps64")->Arg(10000)->Arg(1000000)->Arg(10000000);

}  // namespace

BENCHMARK_MAIN();
