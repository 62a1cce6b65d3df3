#include "cycle.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>

namespace cycle {

std::vector<float> specific_volume(std::span<const float> rho) {
  return stirling::equation_of_state::specific_volume(rho);
}

namespace {

// rotated(t, n), written into ttemp: the scan reuses one profile for all its rotations.
void rotate_into(std::span<const float> t, int n, std::vector<float>& ttemp) {
  if (t.size() < 2) throw std::invalid_argument("rotated: a closed cycle has at least two states");
  const std::size_t nrow = t.size();
  const auto distinct = static_cast<long long>(nrow - 1);
  // The start of the rotated profile in 0..L-1: n modulo L, never negative.
  const auto shift = static_cast<std::size_t>(((n % distinct) + distinct) % distinct);
  ttemp.resize(nrow);
  std::rotate_copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(shift),
                   t.begin() + static_cast<std::ptrdiff_t>(nrow - 1), ttemp.begin());
  ttemp[nrow - 1] = ttemp[0];
}

// The running work with v the specific volumes of rho, given: a rotation of t leaves them as
// they are, so that the scan finds them once for all its path integrals.
std::vector<float> running_work_along(std::span<const float> t, std::span<const float> rho,
                                      std::span<const float> v, float r) {
  return stirling::path::path_integral(stirling::equation_of_state::pressure(t, rho, r), v);
}

float work_along(std::span<const float> t, std::span<const float> rho, std::span<const float> v,
                 float r) {
  if (t.empty()) throw std::invalid_argument("work: a cycle has at least one state");
  return running_work_along(t, rho, v, r).back();
}

}  // namespace

std::vector<float> running_work(std::span<const float> t, std::span<const float> rho, float r) {
  return running_work_along(t, rho, specific_volume(rho), r);
}

float work(std::span<const float> t, std::span<const float> rho, float r) {
  return work_along(t, rho, specific_volume(rho), r);
}

Figures figures(std::span<const float> t, std::span<const float> rho, float r) {
  Figures f;
  const std::vector<float> v = specific_volume(rho);
  f.work = work_along(t, rho, v, r);
  f.scan.reserve(2 * max_shift + 1);
  std::vector<float> ttemp;
  for (int n = -max_shift; n <= max_shift; ++n) {
    rotate_into(t, n, ttemp);
    // A rotation that gives back t bit for bit (n = 0 on a closed cycle, or a multiple of L)
    // has the work just computed: the same inputs give the same bits.
    const bool as_read = std::memcmp(ttemp.data(), t.data(), t.size_bytes()) == 0;
    f.scan.push_back({n, as_read ? f.work : work_along(ttemp, rho, v, r)});
  }
  return f;
}

std::vector<float> rotated(std::span<const float> t, int n) {
  std::vector<float> ttemp;
  rotate_into(t, n, ttemp);
  return ttemp;
}

}  // namespace cycle
