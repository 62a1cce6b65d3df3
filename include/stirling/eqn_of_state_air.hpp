// The ideal-gas law for air.
#pragma once

#include <span>
#include <vector>

#include <stirling/export.hpp>
#include <stirling/wide_arguments.hpp>

namespace stirling::equation_of_state {

// The gas constant of air, 0.286 kJ/(kg K), as the nearest 32-bit float; wide_gas_constant is
// the nearest 64-bit float, which the 64-bit pressure uses.
inline constexpr float gas_constant = 0.286F;
inline constexpr double wide_gas_constant = 0.286;

// Pressure of every state, p(k) = (rho(k) t(k)) R: temperature in K and density in kg/m^3 give
// kPa. rho must hold at least as many values as t (std::invalid_argument otherwise).
STIRLING_API std::vector<float> pressure(std::span<const float> t, std::span<const float> rho);

// The same with another gas constant r in kJ/(kg K), for a gas other than air; with r equal to
// gas_constant it gives the bits of pressure(t, rho).
STIRLING_API std::vector<float> pressure(std::span<const float> t, std::span<const float> rho,
                                         float r);

// Specific volume of every state, v(k) = 1/rho(k): m^3/kg for kg/m^3.
STIRLING_API std::vector<float> specific_volume(std::span<const float> rho);

// The same on 64-bit data, with the 64-bit gas constant; rho t is then rounded once, to double,
// before the product by R.
namespace wide {
STIRLING_API std::vector<double> pressure(std::span<const double> t, std::span<const double> rho);
STIRLING_API std::vector<double> pressure(std::span<const double> t, std::span<const double> rho,
                                          double r);
STIRLING_API std::vector<double> specific_volume(std::span<const double> rho);
}  // namespace wide

// pressure and specific_volume on arrays of doubles call the 64-bit routines (see
// wide_arguments.hpp).
template <class T, class Rho>
requires wide_arguments<T, Rho> std::vector<double> pressure(const T& t, const Rho& rho) {
  return wide::pressure(std::span<const double>(t), std::span<const double>(rho));
}
template <class T, class Rho>
requires wide_arguments<T, Rho> std::vector<double> pressure(const T& t, const Rho& rho, double r) {
  return wide::pressure(std::span<const double>(t), std::span<const double>(rho), r);
}
template <class Rho>
requires wide_arguments<Rho> std::vector<double> specific_volume(const Rho& rho) {
  return wide::specific_volume(std::span<const double>(rho));
}

}  // namespace stirling::equation_of_state
