// Speed of the numerical core over a smooth closed cycle of N points, N = 1e2 .. 1e7, and the
// floor that path_integral is measured against. One item is one point; per_point is the time
// of one point of one call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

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

// The floor of a path integral done one step after another: the five chains the rounding
// rules leave, each step starting from the float the step before stored, run bare on arrays
// that exist already (no allocation, no right-hand sides to form, no elimination, no
// integrand). Forward sweep (widen, multiply, add, round), back substitution (widen, subtract,
// divide, round), both again, then the running sum (widen, add, add, round).
void BM_FiveChainFloor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Cycle c(n);
  const auto d = std::make_unique<float[]>(n);
  const auto q = std::make_unique<float[]>(n);
  const double factor = -0x1.126145e9ecd56p-2;  // the fixed row of the unit-spaced elimination
  const double pivot = 0x1.ddb3d742c2655p+1;
  const float* const r = c.b.data();  // stands in for the right-hand sides
  const auto forward = [&](const float* in) {
    float v = in[0];
    d[0] = v;
    for (std::size_t k = 1; k < n; ++k) {
      v = static_cast<float>(double{in[k]} + double{v} * factor);
      d[k] = v;
    }
  };
  const auto back = [&] {
    float v = d[n - 1];
    for (std::size_t k = n - 1; k-- > 0;) {
      v = static_cast<float>((double{d[k]} - double{v}) / pivot);
      d[k] = v;
    }
  };
  for (auto _ : state) {
    forward(r);
    back();
    forward(d.get());
    back();
    float v = 0;
    q[0] = v;
    for (std::size_t k = 1; k < n; ++k) {
      v = static_cast<float>(double{v} + 0.5 * (double{r[k - 1]} + double{r[k]}) +
                             double{1.0F / 12.0F} * (double{d[k - 1]} - double{d[k]}));
      q[k] = v;
    }
    benchmark::DoNotOptimize(q.get());
    benchmark::ClobberMemory();
  }
  count_points(state);
}

BENCHMARK(BM_SplineDerivative)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_SplineIntegral)->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(BM_PathIntegral)->RangeMultiplier(10)->Range(100, 10000000);
BENCHMARK(BM_PathIntegral64)->RangeMultiplier(10)->Range(100, 10000000);
BENCHMARK(BM_FiveChainFloor)->RangeMultiplier(10)->Range(100, 10000000);

}  // namespace

BENCHMARK_MAIN();
