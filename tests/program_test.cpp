// The program run as a process in a temporary folder, on fixture files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "free_format.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::TempDir;

class Program : public ::testing::Test {
 protected:
  void put(const std::string& text) {
    testing_support::write_file(dir_.path() / "stirling.dat", text);
  }
  void put_file(const fs::path& source) {
    fs::copy_file(source, dir_.path() / "stirling.dat", fs::copy_options::overwrite_existing);
  }
  Outcome run() { return testing_support::run_in(dir_.path(), STIRLING_EXE); }

  TempDir dir_;
};

// The work figure of a report line, as printed.
std::string figure(const std::string& line) {
  return line.substr(line.rfind('=') + 1);
}

TEST_F(Program, ReportsTheExampleCycleAndItsScan) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The figures are those of tests/reference/cycle_reference.py (0x428C9DED for the cycle).
  EXPECT_EQ(r.out, testing_support::read_file(fs::path(FIXTURES_DIR) / "example_report.txt"));
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 15U);
  EXPECT_EQ(lines[0], " Result =   70.3084488    ");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], " <====== Arbejder nu med optimering ======>");
  EXPECT_EQ(lines[3], " ");
  for (int n = -5; n <= 5; ++n) {
    const std::string& line = lines[static_cast<std::size_t>(n + 9)];
    EXPECT_EQ(line.substr(0, 27),
              free_format::Line().text("n =").integer(n).text("       W =").str())
        << line;
  }
  // The last row repeats the first: no rotation is the cycle as read.
  EXPECT_EQ(figure(lines[9]), figure(lines[0]));
}

TEST_F(Program, TheScanNeverUsesTheLastTemperature) {
  // The closing row's temperature differs from the first: the Result line uses it, the
  // rotations close every profile with its own first value.
  put("600 10\n800 8\n700 6\n500 7\n400 9\n650 10\n");
  const std::vector<std::string> lines = lines_of(run().out);
  ASSERT_EQ(lines.size(), 15U);
  EXPECT_NE(figure(lines[9]), figure(lines[0]));

  put("600 10\n800 8\n700 6\n500 7\n400 9\n600 10\n");
  const std::vector<std::string> closed = lines_of(run().out);
  EXPECT_EQ(figure(closed[9]), figure(closed[0]));
  EXPECT_EQ(figure(closed[9]), figure(lines[9]));  // same rotations, same figures
}

TEST_F(Program, ShiftsThatDifferByTheCycleLengthGiveTheSameWork) {
  // L = 5 distinct states: n = -5, 0 and 5 are the same profile.
  put("600 10\n800 8\n700 6\n500 7\n400 9\n600 10\n");
  const std::vector<std::string> five = lines_of(run().out);
  ASSERT_EQ(five.size(), 15U);
  EXPECT_EQ(figure(five[4]), figure(five[9]));
  EXPECT_EQ(figure(five[14]), figure(five[9]));
  EXPECT_NE(figure(five[10]), figure(five[9]));

  // L = 3, the fewest states the program takes: every shift is taken modulo 3.
  put("600 10\n800 8\n500 7\n600 10\n");
  const std::vector<std::string> three = lines_of(run().out);
  ASSERT_EQ(three.size(), 15U);
  for (int n = -5; n <= 5; ++n) {
    const int same = ((n % 3) + 3) % 3;  // 0, 1 or 2
    EXPECT_EQ(figure(three[static_cast<std::size_t>(n + 9)]),
              figure(three[static_cast<std::size_t>(same + 9)]))
        << "n = " << n;
  }
}

TEST_F(Program, AConstantTemperatureGivesOneFigureForEveryShift) {
  put("500 10\n500 8\n500 6\n500 7\n500 9\n500 10\n");
  const std::vector<std::string> lines = lines_of(run().out);
  ASSERT_EQ(lines.size(), 15U);
  for (std::size_t k = 4; k < 15; ++k)
    EXPECT_EQ(figure(lines[k]), figure(lines[0])) << k;
}

TEST_F(Program, AMissingFileIsAnErrorAndIsNotCreated) {
  const Outcome r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stirling.dat: cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "stirling.dat"));
}

TEST_F(Program, RefusesFewerThanFourStates) {
  put("300 1\n400 2\n");
  Outcome r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stirling.dat: 2 states read, at least 4 are needed\n");

  put("");
  EXPECT_EQ(run().err, "stirling.dat: 0 states read, at least 4 are needed\n");

  put_file(fs::path(FIXTURES_DIR) / "heading.dat");
  r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "stirling.dat: 0 states read, at least 4 are needed "
            "(line 1: 'Temperature_K' is not a number)\n");
}

TEST_F(Program, ABadRowIsReportedAndTheRowsBeforeItAreUsed) {
  put_file(fs::path(FIXTURES_DIR) / "typo_in_row7.dat");
  const Outcome bad = run();
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.err, "stirling.dat: line 7: '475.O0' is not a number; 6 states used\n");

  // The same report as for the six rows alone.
  put(" 725.00 7.4074\n 685.51 7.4367\n 643.41 7.5251\n 600.00 7.6740\n 556.59 7.8857\n"
      " 514.49 8.1648\n");
  const Outcome six = run();
  EXPECT_EQ(six.err, "");
  EXPECT_EQ(bad.out, six.out);
}

TEST_F(Program, AZeroDensityGivesANonFiniteWork) {
  put("300 1\n400 0\n500 2\n600 3\n300 1\n");
  const Outcome r = run();
  EXPECT_EQ(r.status, 0);
  // v = 1/0 is infinite: the slopes of v, and so the work, are not numbers.
  EXPECT_EQ(lines_of(r.out).at(0), " Result =              NaN");
}

TEST_F(Program, AReportThatCannotBeWrittenIsAFailure) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = testing_support::run_in(dir_.path(), STIRLING_EXE, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write the report: No space left on device\n");
}

}  // namespace
