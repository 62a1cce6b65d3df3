// The numerics of a closed cycle of states (temperature and density): its specific volume, its
// work, and its temperature profile rotated against its density profile. Where the states come
// from is the program's business (cycle_program).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/thermodynamics.hpp>

namespace cycle {

// The phase-shift scan rotates the temperature profile by -max_shift..max_shift states.
inline constexpr int max_shift = 5;

// v[k] = 1/rho[k], m^3/kg for kg/m^3.
std::vector<float> specific_volume(std::span<const float> rho);

// Running work along the cycle, the integral of p dv from the first state to each state, in
// kJ/kg, with p = rho t r (r the gas constant in kJ/(kg K), air's unless another gas is
// chosen); the last element is the work of the whole cycle when the last state closes it.
// rho must hold at least as many values as t.
std::vector<float> running_work(std::span<const float> t, std::span<const float> rho,
                                float r = stirling::equation_of_state::gas_constant);

// The last element of running_work: the work of the cycle.
float work(std::span<const float> t, std::span<const float> rho,
           float r = stirling::equation_of_state::gas_constant);

// The temperature profile t[0..nrow-1] of a closed cycle rotated by n states over its
// L = nrow - 1 distinct states, ttemp[k] = t[(k + n) mod L] for k = 0..L-1 (the index taken
// cyclically in 0..L-1, for negative n too), and closed with its own first value,
// ttemp[L] = ttemp[0]. t[L], the closing row, is never used. The rotation is modulo L, so n and
// n + L give the same profile. t must hold at least two values.
std::vector<float> rotated(std::span<const float> t, int n);

// The work of the cycle with its temperature profile rotated by n states.
struct ShiftWork {
  int n;
  float w;
};

// Every figure of a study: the work of the cycle as read, and the phase-shift scan, the work
// with t rotated by n states for n = -max_shift, ..., max_shift in that order. Each is one
// path integral, computed once here for whatever reports or draws them.
struct Figures {
  float work = 0;
  std::vector<ShiftWork> scan;
  // The gas whose gas constant gives the pressures: air unless one was chosen (--gas).
  stirling::thermodynamics::Gas gas = stirling::thermodynamics::air;
  bool gas_chosen = false;
  // The cycle's thermodynamics, where the study asks for them (--cycle).
  std::optional<stirling::thermodynamics::CycleFigures<float>> thermodynamics;
};

Figures figures(std::span<const float> t, std::span<const float> rho,
                float r = stirling::equation_of_state::gas_constant);

}  // namespace cycle
