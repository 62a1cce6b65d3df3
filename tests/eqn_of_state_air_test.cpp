#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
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

// The gas constant is written once, in the library's header; the documents that state it and
// the independent model must state that value. The README and the manual page give it as
// "gas constant of air 0.286"; the model holds it as a decimal literal of its own.
TEST(Pressure, TheDocumentsAndTheModelStateTheLibrarysGasConstant) {
  const double r = stirling::equation_of_state::wide_gas_constant;
  EXPECT_EQ(static_cast<float>(r), stirling::equation_of_state::gas_constant);
  const std::regex stated(R"(gas constant of air,?\s+([0-9.]+))");
  for (const char* document : {"README.md", "man/stirling.1"}) {
    const std::string text =
        testing_support::read_file(std::filesystem::path(PROJECT_SOURCE_DIR) / document);
    int found = 0;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), stated);
         m != std::sregex_iterator(); ++m, ++found) {
      EXPECT_EQ(std::stod((*m)[1].str()), r) << document << ": " << m->str();
    }
    EXPECT_GT(found, 0) << document << " does not state the gas constant of air";
  }
  const std::string model = testing_support::read_file(std::filesystem::path(PROJECT_SOURCE_DIR) /
                                                       "tests/reference/cycle_reference.py");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(model, m, std::regex(R"(\nGAS_CONSTANT = ([0-9.]+))")));
  EXPECT_EQ(std::stod(m[1].str()), r);
}
