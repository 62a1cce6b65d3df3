/*
 * Checks how the text given to --gas becomes a gas, and how a cycle's figures are printed for the
 * user. The gas tests cover both accepted forms, a known name or a pair of numbers, and the
 * wording of each refusal. The table tests work out the figures of a small cycle, then rebuild
 * each printed line from those same figures and compare it whole. So they pin layout, labels,
 * units and order, and leave the correctness of the figures themselves aside.
 */
#include "programs/thermodynamics_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <stirling/thermodynamics.hpp>

#include "programs/free_format.hpp"
#include "test_support.hpp"

namespace {

namespace thermo = stirling::thermodynamics;
using report::gas_option;

TEST(GasOption, NamesAndFigures) {
  EXPECT_EQ(gas_option("helium").name, "helium");
  EXPECT_EQ(gas_option("air").r, thermo::air.r);
  const thermo::Gas given = gas_option("2.077,1.667");
  EXPECT_EQ(given.name, "");
  // Exact comparison with a double literal: it holds only if the text is read at double precision,
  // since 2.077 rounded to float would differ.
  EXPECT_EQ(given.r, 2.077);
  EXPECT_EQ(given.gamma, 1.667);
  EXPECT_EQ(gas_option("1e-1,1.4").r, 0.1);
}

// Each refusal says what --gas takes; a name the table lacks lists the names it has.
TEST(GasOption, RefusesWhatIsNoGas) {
  // A comma decides which message is due: without one the whole text is looked up as a name, so
  // "0.3" and "0.3;1.4" are unknown names. With one, the constant is judged before the ratio, and
  // each part must be a number from end to end: in "0.3,1.4,5" the constant passes and the ratio
  // is refused.
  const struct {
    const char* spec;
    const char* says;
  } cases[] = {
      {"xenon", "no gas named \"xenon\" (known: air, nitrogen, helium, hydrogen, argon)"},
      {"", "no gas named \"\""},
      {"Helium", "no gas named \"Helium\""},
      {"0.3", "no gas named \"0.3\""},
      {"0,1.4", "the gas constant must be positive and finite"},
      {"-0.3,1.4", "the gas constant must be positive and finite"},
      {"0.3,1", "the ratio of specific heats must exceed 1"},
      {"0.3,inf", "the ratio of specific heats must exceed 1"},
      {"nan,1.4", "the gas constant must be positive and finite"},
      {"0.3,1.4,5", "the ratio of specific heats must exceed 1"},
      {" 0.3,1.4", "the gas constant must be positive and finite"},
      {"0.3,", "the ratio of specific heats must exceed 1"},
      {"0.3;1.4", "no gas named \"0.3;1.4\""},
  };
  for (const auto& c : cases) {
    try {
      gas_option(c.spec);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.spec << " is taken for a gas";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      // Position 0 makes this a prefix test, so a case may give just the start of its message, as
      // those after "xenon" do without the list of names.
      EXPECT_EQ(message.find(std::string("--gas ") + c.spec + ": " + c.says), 0U) << message;
      EXPECT_NE(message.find("; --gas takes a gas's name or R,GAMMA, its gas constant in kJ/(kg K) "
                             "and its ratio of specific heats, as in --gas 2.077,1.667"),
                std::string::npos)
          << message;
    }
  }
}

TEST(CycleTable, GasLine) {
  EXPECT_EQ(report::gas_line(thermo::air), " Gas: air, R = 0.286 kJ/(kg K), gamma = 1.4\n");
  EXPECT_EQ(report::gas_line(thermo::named_gas("helium")),
            " Gas: helium, R = 2.07726 kJ/(kg K), gamma = 1.66667\n");
  // A gas made from bare numbers has no name, so the name and its comma are left out.
  EXPECT_EQ(report::gas_line(thermo::gas_of(2.5, 1.3)), " Gas: R = 2.5 kJ/(kg K), gamma = 1.3\n");
}

// The table: a banner, the gas, then one figure a line, "label = figure unit", the labels in a
// column of their own and every figure in the report's own field, which reads back as the
// float it is.
TEST(CycleTable, OneLabelledFigureALine) {
  // The last state repeats the first, which closes the cycle.
  const std::vector<float> t{600, 700, 800, 650, 600}, rho{7.4F, 8.1F, 9.3F, 8.0F, 7.4F};
  const auto f = thermo::cycle_figures(std::span<const float>(t), std::span<const float>(rho));
  const std::vector<std::string> lines = testing_support::lines_of(report::cycle_table(f));
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " <====== The cycle's thermodynamics ======>");
  EXPECT_EQ(lines[2], " ");
  EXPECT_EQ(lines[3], " Gas: air, R = 0.286 kJ/(kg K), gamma = 1.4");
  const struct {
    const char* label;
    float value;
    const char* unit;
  } expected[] = {
      {"Heat in Q_in (no regenerator: all heat taken)", f.heat_in, "kJ/kg"},
      {"Heat out Q_out", f.heat_out, "kJ/kg"},
      {"Work W", f.work, "kJ/kg"},
      {"First law (Q_in - Q_out) - W", f.first_law_residual, "kJ/kg"},
      {"Integral of T ds", f.t_ds, "kJ/kg"},
      {"T ds residual (integral of T ds) - W", f.t_ds_residual, "kJ/kg"},
      {"Efficiency W/Q_in (Q_in without regenerator)", f.efficiency, ""},
      {"Lowest temperature T_min", f.t_min, "K"},
      {"Highest temperature T_max", f.t_max, "K"},
      {"Carnot efficiency 1 - T_min/T_max", f.carnot_efficiency, ""},
      {"Smallest specific volume v_min", f.v_min, "m^3/kg"},
      {"Largest specific volume v_max", f.v_max, "m^3/kg"},
      {"Ideal Stirling work R (T_max - T_min) ln(v_max/v_min)", f.ideal_work, "kJ/kg"},
      {"Ideal Stirling heat in, no regenerator", f.ideal_heat_in, "kJ/kg"},
      {"Ideal Stirling efficiency, no regenerator", f.ideal_efficiency, ""},
      {"Ideal Stirling efficiency, perfect regenerator", f.carnot_efficiency, ""},
      {"Work ratio W/W_ideal", f.work_ratio, ""},
      {"Mean effective pressure W/(v_max - v_min)", f.mean_effective_pressure, "kPa"},
      {"Mean pressure over the path", f.mean_pressure, "kPa"},
  };
  // Four lines of heading and 19 figures make 23; stopping here on a mismatch keeps the indexing
  // below in range.
  ASSERT_EQ(lines.size(), 4 + std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const auto& e = expected[k];
    std::string label = std::string(" ") + e.label;
    // The longest label takes 54 characters with its leading blank, so one blank still stands
    // before the equals sign; resize would cut a label longer than 55.
    label.resize(55, ' ');
    std::string line = label + "= " + free_format::real_field(e.value);
    // A figure without a unit ends at its number, with no trailing blank.
    if (*e.unit != 0) line += std::string(" ") + e.unit;
    EXPECT_EQ(lines[4 + k], line);
  }
}

}  // namespace
