// The program run as a process in a temporary folder, on fixture files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::TempDir;

class Program : public ::testing::Test {
 protected:
  void put(const std::string& text) {
    std::ofstream(dir_.path() / "stirling.dat", std::ios::binary) << text;
  }
  void put_file(const fs::path& source) {
    fs::copy_file(source, dir_.path() / "stirling.dat", fs::copy_options::overwrite_existing);
  }
  Outcome run() { return testing_support::run_in(dir_.path(), STIRLING_EXE); }

  TempDir dir_;
};

TEST_F(Program, ReportsTheWorkOfTheExampleCycle) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // 0x428C9DED, as tests/reference/cycle_reference.py computes it.
  ASSERT_FALSE(lines_of(r.out).empty());
  EXPECT_EQ(lines_of(r.out)[0], " Result =   70.3084488    ");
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
