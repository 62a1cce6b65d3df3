// The ideal-gas law for air.
#pragma once

#include <span>
#include <vector>

#include <stirling/export.hpp>

namespace stirling::equation_of_state {

// The gas constant of air, 0.286 kJ/(kg K), as the nearest 32-bit float.
inline constexpr float gas_constant = 0.286F;

// Pressure of every state, p(k) = (rho(k) t(k)) R: temperature in K and density in kg/m^3 give
// kPa. rho must hold at least as many values as t (std::invalid_argument otherwise).
STIRLING_API std::vector<float> pressure(std::span<const float> t, std::span<const float> rho);

}  // namespace stirling::equation_of_state
