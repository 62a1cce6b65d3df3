#include <cstddef>
#include <stdexcept>

#include <stirling/eqn_of_state_air.hpp>

namespace stirling::equation_of_state {

std::vector<float> pressure(std::span<const float> t, std::span<const float> rho) {
  if (rho.size() < t.size()) {
    throw std::invalid_argument("pressure: rho holds fewer values than t");
  }
  std::vector<float> p(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    // rho t is exact in double; rounding it to float before the second product would change
    // the last bit of about a quarter of the pressures.
    p[k] = static_cast<float>(double{rho[k]} * double{t[k]} * double{gas_constant});
  }
  return p;
}

}  // namespace stirling::equation_of_state
