// The thermodynamics of a closed cycle of ideal-gas states: the heat taken in and given out, the
// efficiencies against Carnot's and the ideal Stirling cycle's, the mean pressures and the
// entropy of every state, from the same temperatures and densities that give the work.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/export.hpp>
#include <stirling/wide_arguments.hpp>

namespace stirling::thermodynamics {

// An ideal gas of constant specific heats: its gas constant r in kJ/(kg K) and its ratio of
// specific heats gamma, so that c_v = r / (gamma - 1). name is empty for a gas given by its
// figures alone.
struct Gas {
  std::string_view name;
  double r = 0;
  double gamma = 0;
};

// Air as the work has always been computed: the equation of state's own constant and the
// diatomic 1.4.
inline constexpr Gas air{"air", equation_of_state::wide_gas_constant, 1.4};

// The named gases, air first; see thermodynamics.cpp for where each figure comes from.
STIRLING_API std::span<const Gas> gases();

// The gas of that name (as gases() spells it), or std::invalid_argument naming the gases there are.
STIRLING_API Gas named_gas(std::string_view name);

// A gas of the given figures: r > 0 and gamma > 1, both finite (std::invalid_argument otherwise).
STIRLING_API Gas gas_of(double r, double gamma);

// A stretch of the path, from index position `from` to `to` (the state index k = 0..N-1, so
// that 2.5 lies halfway between the third and fourth states), over which the heat integrand
// keeps one sign: heat_in when the gas takes heat there.
struct HeatStretch {
  double from = 0;
  double to = 0;
  bool heat_in = false;
};

// Every figure of the cycle, per unit mass: energies in kJ/kg, pressures in kPa, volumes in
// m^3/kg, temperatures in K, entropies in kJ/(kg K), efficiencies and ratios as fractions.
// Real is the stored width of the states, float or double.
template <class Real>
struct CycleFigures {
  Gas gas;
  Real r = 0;     // the gas constant as used: rounded to the stored width
  Real cv = 0;    // c_v = r / (gamma - 1), rounded to the stored width
  Real work = 0;  // W, the integral of p dv with p = rho t r, as path_integral gives it
  // Q_in and Q_out: the integrals of the positive and of the negative part of
  // dq = c_v dT + p dv along the path, both >= 0. Without a regenerator model, Q_in includes the
  // heat a regenerator would give back to the gas.
  Real heat_in = 0;
  Real heat_out = 0;
  Real first_law_residual = 0;  // (Q_in - Q_out) - W: rounding alone on a closed path
  Real efficiency = 0;          // W / Q_in
  Real t_min = 0;
  Real t_max = 0;
  Real carnot_efficiency = 0;  // 1 - t_min / t_max
  Real v_min = 0;
  Real v_max = 0;
  // The ideal Stirling cycle between the same extremes (two isotherms, two isochores): its work
  // r (t_max - t_min) ln(v_max / v_min), its heat in without regeneration
  // r t_max ln(v_max / v_min) + c_v (t_max - t_min), and its efficiency without regeneration,
  // the ratio of the two; with perfect regeneration its efficiency is Carnot's.
  Real ideal_work = 0;
  Real ideal_heat_in = 0;
  Real ideal_efficiency = 0;
  Real work_ratio = 0;               // W / ideal_work
  Real mean_effective_pressure = 0;  // W / (v_max - v_min)
  Real mean_pressure = 0;            // the integral of p over the state index, over N - 1
  // The integral of T ds along the path, with ds/di = c_v T'/T + r v'/v from the slopes of T
  // and v at the states: W again, to rounding, and its residual T ds - W.
  Real t_ds = 0;
  Real t_ds_residual = 0;
  // s(k) = c_v ln(t(k)/t(0)) - r ln(rho(k)/rho(0)), relative to the first state.
  std::vector<Real> entropy;
  // The whole path, stretch by stretch, where the heat goes in and where it goes out.
  std::vector<HeatStretch> stretches;
};

// The figures of the cycle of states (t(k), rho(k)), k = 0..N-1, temperatures in K and
// densities in kg/m^3, the last state closing the cycle, of the given gas. The heat integrand
// is taken along the not-a-knot splines over the state index that give the work: on each
// interval, c_v times the derivative of the spline of t plus the work's own integrand piece, a
// cubic, split at its roots and integrated exactly. rho must hold at least as many values as t
// and t at least two (std::invalid_argument otherwise).
STIRLING_API CycleFigures<float> cycle_figures(std::span<const float> t, std::span<const float> rho,
                                               const Gas& gas = air);

// The same on 64-bit data: every stored value a double, the gas constant at its double.
namespace wide {
STIRLING_API CycleFigures<double> cycle_figures(std::span<const double> t,
                                                std::span<const double> rho, const Gas& gas = air);
}  // namespace wide

// cycle_figures(t, rho) on arrays of doubles calls the 64-bit routine (see wide_arguments.hpp).
template <class T, class Rho>
requires wide_arguments<T, Rho> CycleFigures<double> cycle_figures(const T& t, const Rho& rho,
                                                                   const Gas& gas = air) {
  return wide::cycle_figures(std::span<const double>(t), std::span<const double>(rho), gas);
}

}  // namespace stirling::thermodynamics
