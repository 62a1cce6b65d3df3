/*
 * Turns a two-column table into temperature and density arrays and integrates pressure over
 * specific volume along them. The work of the cycle is the last element of that running integral.
 * Rotating the temperatures first, with the densities left in place, gives the work at another
 * phase between the two.
 */
#include "cycle.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "eqn_of_state_air.hpp"
#include "path.hpp"
#include "read_table.hpp"

namespace cycle {

Reading read_cycle(const std::string& filename, std::span<float> t, std::span<float> rho) {
  constexpr int mcol = 2;
  std::array<float, mcol * capacity> table;
  const table_reader::TableRead read = table_reader::read_table(filename, table, mcol, capacity);
  const std::string where =
      read.stop_line == 0 ? "" : "line " + std::to_string(read.stop_line) + ": " + read.stop_reason;
  // Throws before t or rho is written, so a short table leaves both untouched.
  if (read.nrow < minimum_states) {
    throw std::runtime_error(filename + ": " + std::to_string(read.nrow) +
                             " states read, at least " + std::to_string(minimum_states) +
                             " are needed" + (where.empty() ? "" : " (" + where + ")"));
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(read.nrow); ++k) {
    // The table is stored row by row: state 3 comes from table[6] and table[7].
    t[k] = table[mcol * k];
    rho[k] = table[mcol * k + 1];
  }
  Reading reading{read.nrow, ""};
  if (!where.empty()) {
    reading.notice = filename + ": " + where + "; " + std::to_string(read.nrow) + " states used";
  }
  return reading;
}

std::vector<float> specific_volume(std::span<const float> rho) {
  std::vector<float> v(rho.size());
  for (std::size_t k = 0; k < rho.size(); ++k)
    v[k] = static_cast<float>(1 / double{rho[k]});
  return v;
}

std::vector<float> running_work(std::span<const float> t, std::span<const float> rho) {
  return path::path_integral(equation_of_state::pressure(t, rho), specific_volume(rho));
}

float work(std::span<const float> t, std::span<const float> rho) {
  // Calling back() on an empty vector is undefined, so an empty t is refused first.
  if (t.empty()) throw std::invalid_argument("work: a cycle has at least one state");
  return running_work(t, rho).back();
}

std::vector<float> rotated(std::span<const float> t, int n) {
  if (t.size() < 2) throw std::invalid_argument("rotated: a closed cycle has at least two states");
  const std::size_t nrow = t.size();
  // Signed, so that a negative n keeps its sign in the remainder. With 5 states and n = -1, L is 4
  // and the shift (-1 + 4) % 4 = 3, giving t[3], t[0], t[1], t[2], t[3].
  const auto distinct = static_cast<long long>(nrow - 1);
  // The start of the rotated profile in 0..L-1: n modulo L, never negative.
  const auto shift = static_cast<std::size_t>(((n % distinct) + distinct) % distinct);
  std::vector<float> ttemp(nrow);
  std::rotate_copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(shift),
                   t.begin() + static_cast<std::ptrdiff_t>(nrow - 1), ttemp.begin());
  ttemp[nrow - 1] = ttemp[0];
  return ttemp;
}

}  // namespace cycle
