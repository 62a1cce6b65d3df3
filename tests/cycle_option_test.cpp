// stirling --cycle and --gas, and stirling-plot --gas, run as processes on the example.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <stirling/thermodynamics.hpp>

#include "programs/cycle.hpp"
#include "programs/cycle_program.hpp"
#include "programs/thermodynamics_report.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace thermo = stirling::thermodynamics;
using testing_support::Outcome;
using testing_support::read_file;

class CycleOption : public testing::Test {
 protected:
  CycleOption() {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "stirling.dat", dir_.path() / "stirling.dat");
  }
  Outcome run(const char* exe, const std::vector<std::string>& args) {
    return testing_support::run_in(dir_.path(), exe, {}, {}, args);
  }
  cycle_program::States states() const {
    return cycle_program::read_cycle((dir_.path() / "stirling.dat").string());
  }
  testing_support::TempDir dir_;
};

const std::string example_report() {
  return read_file(fs::path(FIXTURES_DIR) / "example_report.txt");
}

// The usual report, byte for byte, then the table of the cycle's figures of air.
TEST_F(CycleOption, TheUsualReportThenTheTable) {
  const Outcome r = run(STIRLING_EXE, {"--cycle"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(r.out.starts_with(example_report())) << r.out;
  const cycle_program::States s = states();
  const auto f = thermo::cycle_figures(std::span<const float>(s.t), std::span<const float>(s.rho));
  EXPECT_EQ(r.out.substr(example_report().size()), report::cycle_table(f));
  EXPECT_NE(r.out.find(" Gas: air, R = 0.286 kJ/(kg K), gamma = 1.4\n"), std::string::npos);
  // Without the option, the report as it always was.
  EXPECT_EQ(run(STIRLING_EXE, {}).out, example_report());
}

// The README shows the example's table whole, as the program prints it after the report.
TEST_F(CycleOption, TheReadmeShowsTheExamplesTableWhole) {
  const std::string doc = read_file(fs::path(PROJECT_SOURCE_DIR) / "README.md");
  const std::string intro = "`stirling --cycle` adds, for the bundled example:\n\n```\n";
  const std::size_t start = doc.find(intro);
  ASSERT_NE(start, std::string::npos) << "the README no longer shows the example's table";
  const std::size_t from = start + intro.size();
  const Outcome r = run(STIRLING_EXE, {"--cycle"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(example_report() + doc.substr(from, doc.find("```", from) - from), r.out);
}

// The work of the report's first line, as the report prints it (nine digits give back the float).
float result_of(const std::string& report) {
  return std::stof(report.substr(report.find('=') + 1));
}

// Another gas's R gives the pressures, the work and the scan, and the report says which gas.
// The work is linear in R: the ratio of the works is that of the gas constants, to the rounding
// of the 32-bit arithmetic (a few units of 2^-24 over the few dozen steps of the example).
TEST_F(CycleOption, AnotherGasGivesTheWorkAndTheScanAndIsSaid) {
  const Outcome air = run(STIRLING_EXE, {});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--gas", "helium"}, {"--gas=helium"}}) {
    const Outcome he = run(STIRLING_EXE, args);
    ASSERT_EQ(he.status, 0) << he.err;
    const std::vector<std::string> lines = testing_support::lines_of(he.out);
    ASSERT_EQ(lines.size(), 16U) << he.out;
    EXPECT_EQ(lines.back(), " Gas: helium, R = 2.07726 kJ/(kg K), gamma = 1.66667");
    const cycle_program::States s = states();
    const auto r = static_cast<float>(thermo::named_gas("helium").r);
    EXPECT_EQ(result_of(he.out), cycle::work(s.t, s.rho, r));
    const double ratio = double{r} / double{stirling::equation_of_state::gas_constant};
    EXPECT_NEAR(result_of(he.out) / result_of(air.out), ratio, 1e-5 * ratio);
    // The scan too: the line of shift 3 scales as the work does.
    EXPECT_NEAR(std::stod(lines[12].substr(lines[12].rfind('=') + 1)) /
                    std::stod(testing_support::lines_of(air.out)[12].substr(
                        testing_support::lines_of(air.out)[12].rfind('=') + 1)),
                ratio, 1e-5 * ratio);
  }
  const Outcome given = run(STIRLING_EXE, {"--gas", "2.5,1.3", "--cycle"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("\n Gas: R = 2.5 kJ/(kg K), gamma = 1.3\n"), std::string::npos);
}

// A gas that is none, or a --gas without its gas, fails before any table is read: the message
// of the gas alone, status 1 and no report. Of two, the last is taken, as of every option.
TEST_F(CycleOption, AGasThatIsNoneFailsFirst) {
  fs::remove(dir_.path() / "stirling.dat");
  const std::string takes =
      "; --gas takes a gas's name or R,GAMMA, its gas constant in kJ/(kg K) and its ratio of "
      "specific heats, as in --gas 2.077,1.667\n";
  const struct {
    std::vector<std::string> args;
    std::string err;  // after "<program>: "
  } cases[] = {
      {{"--gas", "xenon"},
       "--gas xenon: no gas named \"xenon\" (known: air, nitrogen, helium, hydrogen, argon)" +
           takes},
      {{"--gas=0.3,0.9"},
       "--gas 0.3,0.9: the ratio of specific heats must exceed 1 and be finite" + takes},
      {{"--gas", "helium", "--gas", "xenon"},
       "--gas xenon: no gas named \"xenon\" (known: air, nitrogen, helium, hydrogen, argon)" +
           takes},
      {{"--gas"}, "--gas needs a GAS\n"},
  };
  for (const auto& c : cases) {
    for (const char* exe : {STIRLING_EXE, STIRLING_PLOT_EXE}) {
      const std::string name = fs::path(exe).filename().string();
      const Outcome r = run(exe, c.args);
      EXPECT_EQ(r.status, 1) << name << " " << testing::PrintToString(c.args);
      EXPECT_EQ(r.err, name + ": " + c.err) << name;
      EXPECT_EQ(r.out, "") << name;
    }
  }
}

// stirling-plot takes the gas, for its pressures, and no table of figures: --cycle is refused;
// after "--" an option's name is a table's.
TEST_F(CycleOption, ThePictureTakesTheGasAndNoTable) {
  const Outcome he = run(STIRLING_PLOT_EXE, {"--gas", "helium"});
  EXPECT_EQ(he.status, 0) << he.err;
  EXPECT_EQ(he.err, "");
  const Outcome cycle = run(STIRLING_PLOT_EXE, {"--cycle"});
  EXPECT_EQ(cycle.status, 1);
  EXPECT_EQ(cycle.err,
            "stirling-plot: unknown option '--cycle' (stirling-plot --help lists the options)\n");
  const Outcome after = run(STIRLING_EXE, {"--", "--cycle"});
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.err.rfind("--cycle: cannot open: ", 0), 0U) << after.err;
}

// With several tables, each table's report has its own table of figures, of the one gas.
TEST_F(CycleOption, EachTableItsOwnTable) {
  fs::copy_file(dir_.path() / "stirling.dat", dir_.path() / "second.dat");
  const Outcome one = run(STIRLING_EXE, {"--cycle", "--gas", "argon"});
  const Outcome two =
      run(STIRLING_EXE, {"--cycle", "--gas", "argon", "stirling.dat", "second.dat"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out, "stirling.dat:\n" + one.out + "second.dat:\n" + one.out);
}

}  // namespace
