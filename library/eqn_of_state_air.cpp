#include <cstddef>
#include <stdexcept>

#include <stirling/eqn_of_state_air.hpp>

namespace stirling::equation_of_state {
namespace {

template <class Real>
std::vector<Real> pressure_of(std::span<const Real> t, std::span<const Real> rho, Real r) {
  if (rho.size() < t.size()) {
    throw std::invalid_argument("pressure: rho holds fewer values than t");
  }
  std::vector<Real> p(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    // For 32-bit data rho t is exact in double; rounding it to float before the second product
    // would change the last bit of about a quarter of the pressures.
    p[k] = static_cast<Real>(double{rho[k]} * double{t[k]} * double{r});
  }
  return p;
}

template <class Real>
std::vector<Real> specific_volume_of(std::span<const Real> rho) {
  std::vector<Real> v(rho.size());
  for (std::size_t k = 0; k < rho.size(); ++k)
    v[k] = static_cast<Real>(1 / double{rho[k]});
  return v;
}

}  // namespace

std::vector<float> pressure(std::span<const float> t, std::span<const float> rho) {
  return pressure_of(t, rho, gas_constant);
}
std::vector<float> pressure(std::span<const float> t, std::span<const float> rho, float r) {
  return pressure_of(t, rho, r);
}
std::vector<float> specific_volume(std::span<const float> rho) {
  return specific_volume_of(rho);
}

namespace wide {
std::vector<double> pressure(std::span<const double> t, std::span<const double> rho) {
  return pressure_of(t, rho, wide_gas_constant);
}
std::vector<double> pressure(std::span<const double> t, std::span<const double> rho, double r) {
  return pressure_of(t, rho, r);
}
std::vector<double> specific_volume(std::span<const double> rho) {
  return specific_volume_of(rho);
}
}  // namespace wide

}  // namespace stirling::equation_of_state
