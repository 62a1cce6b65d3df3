// Peak heap memory of the numerical routines, counted by replacing the global allocation
// functions in this test program alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <stirling/path.hpp>
#include <stirling/splines.hpp>

namespace {

std::size_t current_bytes = 0;
std::size_t peak_bytes = 0;

// Each block carries its size in front of it, so that every form of delete can count it.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size + header);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  current_bytes += size;
  if (current_bytes > peak_bytes) peak_bytes = current_bytes;
  return static_cast<char*>(block) + header;
}

void counted_release(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - header;
  current_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

// Peak bytes allocated while f runs, its result included, per point.
template <class F>
double peak_bytes_per_point(std::size_t n, F f) {
  peak_bytes = current_bytes;
  const std::size_t before = current_bytes;
  f();
  return static_cast<double>(peak_bytes - before) / static_cast<double>(n);
}

TEST(Memory, PathIntegralPeaksAtEightBytesPerPointAndTheGeneralRoutinesAtTheirBand) {
  constexpr std::size_t n = 100000;
  std::vector<float> i(n), a(n), b(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double theta = 2 * 3.141592653589793 * static_cast<double>(k) / (n - 1);
    i[k] = static_cast<float>(k);
    a[k] = static_cast<float>(150 - 50 * std::sin(theta));
    b[k] = static_cast<float>(1.5 + 0.5 * std::cos(theta));
  }
  // The general routines hold the band system (three doubles a point) and the float arrays
  // they name: the slopes; the slopes and the integral.
  EXPECT_LE(peak_bytes_per_point(n, [&] { stirling::splines::spline_derivative(i, b); }), 24 + 4);
  EXPECT_LE(peak_bytes_per_point(n, [&] { stirling::splines::spline_integral(i, b); }), 24 + 8);
  // path_integral needs no band on the unit index: one float array and its result.
  EXPECT_LE(peak_bytes_per_point(n, [&] { stirling::path::path_integral(a, b); }), 8);
}

}  // namespace

// The replaced allocation functions: every block the routines allocate is counted.
void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* p) noexcept {
  counted_release(p);
}
void operator delete[](void* p) noexcept {
  counted_release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_release(p);
}
