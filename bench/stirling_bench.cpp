// Speed of the numerical core over a smooth closed cycle of N points, N = 1e2 .. 1e6.
// One item is one point; per_point is the time of one point of one call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "path.hpp"
#include "splines.hpp"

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
    benchmark::DoNotOptimize(splines::spline_derivative(c.i, c.b));
  count_points(state);
}

void BM_SplineIntegral(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(splines::spline_integral(c.i, c.a));
  count_points(state);
}

void BM_PathIntegral(benchmark::State& state) {
  const Cycle c(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(path::path_integral(c.a, c.b));
  count_points(state);
}

BENCHMARK(BM_SplineDerivative)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_SplineIntegral)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_PathIntegral)->RangeMultiplier(10)->Range(100, 1000000);

}  // namespace

BENCHMARK_MAIN();
