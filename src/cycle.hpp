// A closed cycle of states read from a table: its work, and its temperature profile rotated
// against its density profile.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace cycle {

inline constexpr const char* input_file = "stirling.dat";
// Rows of the file that are used; the rest are never read.
inline constexpr int capacity = 100;
// The not-a-knot spline needs four points.
inline constexpr int minimum_states = 4;
// The phase-shift scan rotates the temperature profile by -max_shift..max_shift states.
inline constexpr int max_shift = 5;

struct Reading {
  int nrow = 0;
  // One line for standard error when reading stopped before the end of the file, else empty.
  std::string notice;
};

// Reads the states of the cycle, temperature (K) and density (kg/m^3), from the named file into
// t and rho, which must each have room for capacity values. Throws std::runtime_error with a
// one-line message when the file cannot be opened or holds fewer than minimum_states states.
Reading read_cycle(const std::string& filename, std::span<float> t, std::span<float> rho);

// v(k) = 1/rho(k), m^3/kg for kg/m^3.
std::vector<float> specific_volume(std::span<const float> rho);

// Running work along the cycle, the integral of p dv from the first state to each state, in
// kJ/kg; the last element is the work of the whole cycle when the last state closes it.
// rho must hold at least as many values as t.
std::vector<float> running_work(std::span<const float> t, std::span<const float> rho);

// The last element of running_work: the work of the cycle.
float work(std::span<const float> t, std::span<const float> rho);

// The temperature profile t(1..nrow) of a closed cycle rotated by n states over its L = nrow - 1
// distinct states, ttemp(k) = t(k + n) with the index taken cyclically in 1..L, and closed
// with its own first value, ttemp(nrow) = ttemp(1). t(nrow) is never used. The rotation is
// modulo L, so n and n + L give the same profile. t must hold at least two values.
std::vector<float> rotated(std::span<const float> t, int n);

// The phase-shift scan: calls each(n, work of the cycle with t rotated by n states) for
// n = -max_shift, ..., max_shift in that order, as each figure is computed.
template <class Each>
void scan_shifts(std::span<const float> t, std::span<const float> rho, Each each) {
  for (int n = -max_shift; n <= max_shift; ++n)
    each(n, work(rotated(t, n), rho));
}

}  // namespace cycle
