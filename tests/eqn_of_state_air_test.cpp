#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>

#include "test_support.hpp"

namespace {

using stirling::equation_of_state::pressure;
using testing_support::bit_patterns;

TEST(Pressure, AirAt300KelvinAndUnitDensity) {
  const std::vector<float> p = pressure(std::vector<float>{300}, std::vector<float>{1});
  EXPECT_EQ(p, std::vector<float>{85.8F});
}

// rho t is formed and multiplied by R in double and rounded once. The bit patterns are those that
// tests/reference/cycle_reference.py prints; with `--flip pressure_rho_t` (rho t rounded to a
// float first) it prints the second column, one below or above for the first three states. The
// compiler rounds each decimal input once, as the reader does.
TEST(Pressure, RoundsOnceAfterBothProducts) {
  const struct {
    float t, rho;
    std::uint32_t p;      // the model's pressure
    std::uint32_t twice;  // what rounding rho t first would give
  } cases[] = {
      {300.01F, 7.4367F, 0x441F85C5, 0x441F85C6},
      {725.0F, 7.4074F, 0x44BFFD95, 0x44BFFD96},
      {4.1e11F, 1.25e-14F, 0x3AC01E69, 0x3AC01E68},
      {1.98e-3F, 3.7e37F, 0x788120FF, 0x788120FF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bit_patterns(pressure(std::vector<float>{c.t}, std::vector<float>{c.rho})),
              std::vector<std::uint32_t>{c.p})
        << c.t << " " << c.rho << " (rounding rho t first gives " << c.twice << ")";
  }
}

TEST(Pressure, RefusesFewerDensitiesThanTemperatures) {
  EXPECT_THROW(pressure(std::vector<float>{300, 400}, std::vector<float>{1}),
               std::invalid_argument);
  EXPECT_TRUE(pressure({}, {}).empty());
}

}  // namespace
