#include "eqn_of_state_air.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using equation_of_state::pressure;

TEST(Pressure, AirAt300KelvinAndUnitDensity) {
  const std::vector<float> p = pressure(std::vector<float>{300}, std::vector<float>{1});
  EXPECT_EQ(p, std::vector<float>{85.8F});
}

// rho t is formed and multiplied by R in double and rounded once. For this state, rounding
// rho t to a float first would give the float next to the right one.
TEST(Pressure, RoundsOnceAfterBothProducts) {
  const float t = 300.01F, rho = 7.4367F;
  const float once = static_cast<float>(double{rho} * double{t} * double{0.286F});
  const float twice = static_cast<float>(double{rho * t} * double{0.286F});
  ASSERT_NE(once, twice);
  EXPECT_EQ(pressure(std::vector<float>{t}, std::vector<float>{rho}), std::vector<float>{once});
}

TEST(Pressure, RefusesFewerDensitiesThanTemperatures) {
  EXPECT_THROW(pressure(std::vector<float>{300, 400}, std::vector<float>{1}),
               std::invalid_argument);
  EXPECT_TRUE(pressure({}, {}).empty());
}

}  // namespace
