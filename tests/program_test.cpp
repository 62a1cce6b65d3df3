// The programs run as processes in a temporary folder, on fixture files; the frame they share
// run in a forked child where a study of the test's own must fail.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>

#include "programs/cycle_program.hpp"
#include "report_shape.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using report_shape::line_count;
using report_shape::result_figure;
using report_shape::shift_figure;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::without_coarseness;

const char* const open_path_notice =
    ") does not repeat the first: the path is open, and its work is the work along it\n";

// How a test starts a program: its arguments, where its standard output goes (a file whose
// content is then not read back), and what the child does just before exec.
struct Launch {
  std::vector<std::string> args;
  fs::path stdout_file;
  std::function<void()> before_exec;
};

Launch launch(std::vector<std::string> args, fs::path stdout_file = {},
              std::function<void()> before_exec = {}) {
  return {std::move(args), std::move(stdout_file), std::move(before_exec)};
}

class Program : public ::testing::Test {
 protected:
  void put(const std::string& text) {
    testing_support::write_file(dir_.path() / "stirling.dat", text);
  }
  void put_file(const fs::path& source) {
    fs::copy_file(source, dir_.path() / "stirling.dat", fs::copy_options::overwrite_existing);
  }
  Outcome run(const std::string& exe = STIRLING_EXE, const Launch& launch = {});
  std::vector<std::string> listing() const { return testing_support::folder_listing(dir_.path()); }

  TempDir dir_;
};

Outcome Program::run(const std::string& exe, const Launch& launch) {
  return testing_support::run_in(dir_.path(), exe, launch.stdout_file,
                                 {.in_child = launch.before_exec}, launch.args);
}

// The report of examples/stirling.dat as the independent model prints it.
std::string example_report() {
  return read_file(fs::path(FIXTURES_DIR) / "example_report.txt");
}

TEST_F(Program, ReportsTheExampleCycleAndItsScan) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The figures are those of tests/reference/cycle_reference.py (0x428C9DED for the cycle).
  EXPECT_EQ(r.out, example_report());
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), line_count);
  // The last row repeats the first: no rotation is the cycle as read.
  EXPECT_EQ(shift_figure(lines, 0), result_figure(lines));
}

TEST_F(Program, TheScanNeverUsesTheLastTemperature) {
  // The closing row's temperature differs from the first: the Result line uses it, the
  // rotations close every profile with its own first value.
  put("600 10\n800 8\n700 6\n500 7\n400 9\n650 10\n");
  const std::vector<std::string> lines = lines_of(run().out);
  ASSERT_EQ(lines.size(), line_count);
  EXPECT_NE(shift_figure(lines, 0), result_figure(lines));

  put("600 10\n800 8\n700 6\n500 7\n400 9\n600 10\n");
  const std::vector<std::string> closed = lines_of(run().out);
  EXPECT_EQ(shift_figure(closed, 0), result_figure(closed));
  EXPECT_EQ(shift_figure(closed, 0), shift_figure(lines, 0));  // same rotations, same figures
}

TEST_F(Program, ShiftsThatDifferByTheCycleLengthGiveTheSameWork) {
  // L = 5 distinct states: n = -5, 0 and 5 are the same profile.
  put("600 10\n800 8\n700 6\n500 7\n400 9\n600 10\n");
  const std::vector<std::string> five = lines_of(run().out);
  ASSERT_EQ(five.size(), line_count);
  EXPECT_EQ(shift_figure(five, -5), shift_figure(five, 0));
  EXPECT_EQ(shift_figure(five, 5), shift_figure(five, 0));
  EXPECT_NE(shift_figure(five, 1), shift_figure(five, 0));

  // L = 3, the fewest states the program takes: every shift is taken modulo 3.
  put("600 10\n800 8\n500 7\n600 10\n");
  const std::vector<std::string> three = lines_of(run().out);
  ASSERT_EQ(three.size(), line_count);
  for (int n = -cycle::max_shift; n <= cycle::max_shift; ++n) {
    const int same = ((n % 3) + 3) % 3;  // 0, 1 or 2
    EXPECT_EQ(shift_figure(three, n), shift_figure(three, same)) << "n = " << n;
  }
}

TEST_F(Program, AConstantTemperatureGivesOneFigureForEveryShift) {
  put("500 10\n500 8\n500 6\n500 7\n500 9\n500 10\n");
  const std::vector<std::string> lines = lines_of(run().out);
  ASSERT_EQ(lines.size(), line_count);
  for (int n = -cycle::max_shift; n <= cycle::max_shift; ++n)
    EXPECT_EQ(shift_figure(lines, n), result_figure(lines)) << "n = " << n;
}

TEST_F(Program, AMissingFileIsAnErrorAndIsNotCreated) {
  const Outcome r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stirling.dat: cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "stirling.dat"));
}

TEST_F(Program, RefusesFewerThanFourStatesAndTakesFour) {
  const struct {
    const char* text;
    int status;
    const char* err;
  } cases[] = {
      {"", 1, "stirling.dat: 0 states read, at least 4 are needed\n"},
      {"300 1\n400 2\n", 1, "stirling.dat: 2 states read, at least 4 are needed\n"},
      {"300 1\n400 2\n500 3\n", 1, "stirling.dat: 3 states read, at least 4 are needed\n"},
      {"300 1\n400 2\n500 3\n300 x\n", 1,
       "stirling.dat: 3 states read, at least 4 are needed (line 4: 'x' is not a number)\n"},
      {"300 1\n400 2\n500 3\n300 1\n", 0, ""},
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(without_coarseness(r.err), c.err) << c.text;
    EXPECT_EQ(lines_of(r.out).size(), c.status == 0 ? line_count : 0U) << c.text;
  }

  // A heading is skipped, and named before the message about the states.
  put("T [K],rho [kg/m3]\n300 1\n400 2\n300 1\n");
  const Outcome r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(without_coarseness(r.err),
            "stirling.dat: line 1: 'T [K],rho [kg/m3]' holds no number and is skipped as a "
            "heading\nstirling.dat: 3 states read, at least 4 are needed\n");
}

TEST_F(Program, ABadRowIsReportedAndTheRowsBeforeItAreUsed) {
  put_file(fs::path(FIXTURES_DIR) / "typo_in_row7.dat");
  const Outcome bad = run();
  EXPECT_EQ(bad.status, 0);
  // Six rows of a cycle that the typo cut short: the path is open, too.
  EXPECT_EQ(bad.err, std::string("stirling.dat: line 7: '475.O0' is not a number; 6 states used\n"
                                 "stirling.dat: the last row (line 6") +
                         open_path_notice);

  // The same report as for the six rows alone.
  put(" 725.00 7.4074\n 685.51 7.4367\n 643.41 7.5251\n 600.00 7.6740\n 556.59 7.8857\n"
      " 514.49 8.1648\n");
  const Outcome six = run();
  EXPECT_EQ(six.err, std::string("stirling.dat: the last row (line 6") + open_path_notice);
  EXPECT_EQ(bad.out, six.out);
}

TEST_F(Program, AnOpenPathIsNoticedAndItsWorkStillReported) {
  const struct {
    const char* what;
    const char* text;
    const char* line;  // of the last row, or nullptr when the path is closed
  } cases[] = {
      {"closed", "600 10\n800 8\n700 6\n500 7\n600 10\n", nullptr},
      {"closed, as stored", "600 10\n800 8\n700 6\n500 7\n6.0e2 10.000000001\n", nullptr},
      {"temperature differs", "600 10\n800 8\n700 6\n500 7\n601 10\n", "5"},
      {"density differs", "600 10\n800 8\n700 6\n500 7\n600 10.01\n", "5"},
      {"in the last bit", "600 10\n800 8\n700 6\n500 7\n600 10.000001\n", "5"},
      // The line of the last row's first value, after blank lines and a row on two lines.
      {"line of the row", "\n600 10\n\n800 8\n700 6\n500\n 7\n\n650\n10\n", "9"},
      // A NaN as stored repeats itself.
      {"NaN closes", "NaN 10\n800 8\n700 6\n500 7\nNaN 10\n", nullptr},
      // Compared as numbers: -0 repeats 0, and a NaN of the other sign repeats a NaN.
      {"-0 closes 0", "0 10\n800 8\n700 6\n500 7\n-0 10\n", nullptr},
      {"-NaN closes NaN", "600 NaN\n800 8\n700 6\n500 7\n600 -NaN\n", nullptr},
      // A NaN repeats nothing else, either way round.
      {"NaN against a number", "NaN 10\n800 8\n700 6\n500 7\n600 10\n", "5"},
      {"a number against NaN", "600 10\n800 8\n700 6\n500 7\n600 NaN\n", "5"},
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(lines_of(r.out).size(), line_count) << c.what;
    const std::string notice = c.line == nullptr ? ""
                                                 : "stirling.dat: the last row (line " +
                                                       std::string(c.line) + open_path_notice;
    // A NaN has a notice of its own, before or after.
    EXPECT_NE(r.err.find(notice), std::string::npos) << c.what << ": " << r.err;
    if (c.line == nullptr) {
      EXPECT_EQ(r.err.find("does not repeat"), std::string::npos) << c.what;
    }
  }
}

// Tables as users make them: each reads, and a notice on standard error says what the program
// made of what it may not have meant; the report is that of the same states written plainly.
TEST_F(Program, TablesAsUsersMakeThemReadWithANotice) {
  const std::string plain = "725 7.4\n685.5 7.5\n643.4 7.6\n600.5 7.7\n725 7.4\n";
  put(plain);
  const Outcome as_plain = run();
  ASSERT_EQ(as_plain.status, 0);
  const struct {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"a spreadsheet's export with decimal commas",
       "725,00;7,4\n685,5;7,5\n643,4;7,6\n600,5;7,7\n725;7,4\n",
       "stirling.dat: line 1: '725,00;7,4' has semicolons between values and a comma between "
       "digits: a comma is read as the decimal sign throughout the file\n"},
      {"semicolons and decimal points", "725;7.4\n685.5;7.5\n643.4;7.6\n600.5;7.7\n725;7.4\n", ""},
      {"a heading, comments and quotes",
       "\"T [K]\";\"rho [kg/m3]\"\n# from the bench\n\"725\";\"7.4\"\n685.5;7.5\n  # the cold end\n"
       "643.4;7.6\n600.5;7.7\n725;7.4\n",
       "stirling.dat: line 1: '\"T [K]\";\"rho [kg/m3]\"' holds no number and is skipped as a "
       "heading\n"},
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, as_plain.out) << c.what;
    EXPECT_EQ(without_coarseness(r.err), c.err) << c.what;
  }
}

// States a user did not mean: told once, at the first line, with the report unchanged.
TEST_F(Program, StatesAUserDidNotMeanAreToldOnce) {
  const struct {
    const char* what;
    std::string text;
    std::string err;
  } cases[] = {
      {"the closing row doubled", "300 1\n400 2\n500 3\n600 2\n300 1\n300 1\n",
       "stirling.dat: the last row (line 6) repeats the row before it (line 5): the doubled "
       "state counts as a state of the cycle and changes the work and the scan; delete one of the "
       "two\n"},
      {"temperatures in degrees Celsius", "20 1\n-10 2\n-20 3\n40 2\n20 1\n",
       "stirling.dat: line 2: temperature -10 K is at or below 0 K, which no state can have; a "
       "temperature in \u00b0C must be converted to K (add 273.15)\n"},
      {"a temperature of 0 K", "300 1\n400 2\n0 3\n600 2\n300 1\n",
       "stirling.dat: line 3: temperature 0 K is at or below 0 K, which no state can have; a "
       "temperature in \u00b0C must be converted to K (add 273.15)\n"},
      {"negative densities", "300 1\n400 -2.5\n500 -3\n600 2\n300 1\n",
       "stirling.dat: line 2: density -2.5 kg/m^3 is below 0, which no gas can have\n"},
      {"both", "300 1\n400 -2\n-5 3\n600 2\n300 1\n",
       "stirling.dat: line 3: temperature -5 K is at or below 0 K, which no state can have; a "
       "temperature in \u00b0C must be converted to K (add 273.15)\n"
       "stirling.dat: line 2: density -2 kg/m^3 is below 0, which no gas can have\n"},
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(lines_of(r.out).size(), line_count) << c.what;
    EXPECT_EQ(without_coarseness(r.err), c.err) << c.what;
  }
}

// A table so coarse that the method decides the figure gets a notice with both figures; the
// report is unchanged. The cycle of the manual page, four states: the polygon through them
// encloses 23.05 kJ/kg, the splines 48.17. The example of 36 states differs by 0.5%: no notice.
TEST_F(Program, ACoarseTableIsToldWithBothFigures) {
  put("600 10\n800 8\n700 6\n500 7\n600 10\n");
  const Outcome coarse = run();
  EXPECT_EQ(coarse.status, 0);
  EXPECT_EQ(lines_of(coarse.out).size(), line_count);
  EXPECT_EQ(coarse.err,
            "stirling.dat: the straight lines between the 4 states enclose 23.05 kJ/kg, but the "
            "work along the splines through them is 48.17 kJ/kg: the table is too coarse for the "
            "figure to be trusted; sample the cycle at more states\n");
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  EXPECT_EQ(run().err, "");

  // Ellipses of 4 to 40 states, by the rule: the trapezoids around the polygon, in 64 bits on
  // the stored pressures and volumes, against the work the report prints.
  const std::uint32_t seed = testing_support::run_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (STIRLING_TEST_SEED repeats it)");
  testing_support::Rng rng(seed);
  for (int k = 0; k < 30; ++k) {
    const int states = testing_support::uniform(rng, 4, 40);
    const double phase = testing_support::uniform(rng, 0, 628) / 100.0;
    std::vector<float> t, rho;
    std::string text;
    for (int j = 0; j <= states; ++j) {
      const double a = 2 * 3.14159265358979 * (j % states) / states;
      t.push_back(static_cast<float>(600 + 150 * std::cos(a + phase)));
      rho.push_back(static_cast<float>(8 + 2 * std::sin(a)));
      char row[64];
      std::snprintf(row, sizeof row, "%.9g %.9g\n", double{t.back()}, double{rho.back()});
      text += row;
    }
    put(text);
    const Outcome r = run();
    ASSERT_EQ(r.status, 0);
    const double work = std::stod(result_figure(lines_of(r.out)));
    const std::vector<float> p = stirling::equation_of_state::pressure(t, rho);
    double polygon = 0;
    for (std::size_t j = 0; j + 1 < p.size(); ++j) {
      const double v0 = static_cast<float>(1 / double{rho[j]});
      const double v1 = static_cast<float>(1 / double{rho[j + 1]});
      polygon += (double{p[j]} + double{p[j + 1]}) / 2 * (v1 - v0);
    }
    std::string expected;
    if (std::fabs(polygon - work) > 0.02 * std::fabs(work)) {
      char line[300];
      std::snprintf(line, sizeof line,
                    "stirling.dat: the straight lines between the %d states enclose %.4g kJ/kg, "
                    "but the work along the splines through them is %.4g kJ/kg: the table is "
                    "too coarse for the figure to be trusted; sample the cycle at more states\n",
                    states, polygon, work);
      expected = line;
    }
    EXPECT_EQ(r.err, expected) << text;
  }
}

TEST_F(Program, ANonFiniteFigureIsExplained) {
  const struct {
    const char* what;
    const char* text;
    const char* err;
  } cases[] = {
      {"zero density", "300 1\n400 0\n500 2\n600 3\n300 1\n",
       "stirling.dat: line 2: density 0 gives an infinite specific volume\n"},
      {"negative zero, on the line after a blank one", "300 1\n400 2\n\n500 -0\n600 3\n300 1\n",
       "stirling.dat: line 4: density 0 gives an infinite specific volume\n"},
      {"the first of two causes", "300 1\n400 2\n500 2\nnan 3\n600 0\n300 1\n",
       "stirling.dat: line 4: temperature NaN is not a finite value\n"},
      {"an infinite density", "300 1\n400 2\n500 inf\n600 3\n300 1\n",
       "stirling.dat: line 3: density Infinity is not a finite value\n"},
      {"a density beyond the floats", "300 1\n400 2\n500 1e39\n600 3\n300 1\n",
       "stirling.dat: line 3: density 1e39 exceeds the range of 32-bit floats\n"},
      // A value beyond the floats later in the file is not the cause named here.
      {"a NaN before a value beyond the floats", "300 1\nnan 2\n500 1e39\n600 3\n300 1\n",
       "stirling.dat: line 2: temperature NaN is not a finite value\n"},
      // The first row is row 0 of the table: its value is named as written.
      {"a first temperature beyond the range of floats", "4e38 1\n400 2\n500 2\n600 3\n4e38 1\n",
       "stirling.dat: line 1: temperature 4e38 exceeds the range of 32-bit floats\n"},
      {"an infinite temperature in the closing row", "300 1\n400 2\n500 2\n600 3\n-Infinity 1\n",
       "stirling.dat: the last row (line 5) does not repeat the first: the path is open, and "
       "its work is the work along it\n"
       "stirling.dat: line 5: temperature -Infinity is not a finite value\n"},
      // 0.286 * 100 * 3e38 kPa overflows a float.
      {"finite values, too large a pressure", "3e38 100\n3e38 200\n3e38 300\n3e38 250\n3e38 100\n",
       "stirling.dat: every value read is finite, but the work figures exceed the range of "
       "32-bit floats\n"},
      // Only the shifts that pair the hot state with the dense one overflow: the Result line
      // is finite, the scan is not.
      {"a rotation overflows", "1e20 1\n1 1\n1 1e20\n1 1\n1e20 1\n",
       "stirling.dat: every value read is finite, but the work figures exceed the range of "
       "32-bit floats\n"},
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), line_count) << c.what;
    EXPECT_TRUE(r.out.find("NaN") != std::string::npos ||
                r.out.find("Infinity") != std::string::npos)
        << c.what;
    // The notice names the cause on its own line; the report is unchanged.
    EXPECT_EQ(without_coarseness(r.err), c.err) << c.what;
  }
}

// The notice reads the figures it is given: any one of them not finite, an infinity as much as
// a NaN, and wherever it stands in the scan, calls for it; none, and there is no notice.
TEST(NonFiniteNotice, LooksAtEveryFigureOfTheStudy) {
  cycle_program::States states;
  states.t = {300, 400, 500, 400, 300};
  states.rho = {1, 2, 3, 2, 1};
  states.row_line = {1, 2, 3, 4, 5};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto figures = [](float work, std::size_t at, float w) {
    cycle::Figures f;
    f.work = work;
    for (int n = -cycle::max_shift; n <= cycle::max_shift; ++n)
      f.scan.push_back({n, 1.5F});
    f.scan[at].w = w;
    return f;
  };
  const std::string too_large =
      "stirling.dat: every value read is finite, but the work figures exceed the range of 32-bit "
      "floats";
  const struct {
    float work;
    std::size_t at;
    float w;
    std::string notice;
  } cases[] = {
      {1.5F, 0, 1.5F, ""},       {inf, 0, 1.5F, too_large},   {nan, 5, 1.5F, too_large},
      {1.5F, 0, inf, too_large}, {1.5F, 10, -inf, too_large}, {1.5F, 3, nan, too_large},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cycle_program::non_finite_notice("stirling.dat", states, figures(c.work, c.at, c.w)),
              c.notice)
        << "work " << c.work << ", scan figure " << c.at << " " << c.w;
  }
}

// What cannot be written to standard output is named as what it is (the report, the help text,
// the version, the confirmation of a picture already written), with the reason of the write that
// failed: a full disk, a closed stream, a file-size limit (which would end the run by SIGXFSZ).
TEST_F(Program, WhatCannotBeWrittenToStandardOutputIsNamedWithItsReason) {
  // past_limit: a log that is already past the file-size limit, opened to append; the limit
  // leaves room for the picture.
  enum class Out { full, closed, size_limit, unread_pipe, past_limit };
  const struct {
    const char* exe;
    std::vector<std::string> args;
    Out out;
    int status;
    std::string err;
    bool picture;  // a new stirling.svg is in place afterwards
    int signal = 0;
  } cases[] = {
      // A pipeline whose reader went away ends the report quietly, as it ends any program.
      {STIRLING_EXE, {}, Out::unread_pipe, -1, "", false, SIGPIPE},
      {STIRLING_EXE, {}, Out::full, 1, "cannot write the report: No space left on device\n", false},
      {STIRLING_EXE, {}, Out::closed, 1, "cannot write the report: Bad file descriptor\n", false},
      {STIRLING_EXE, {}, Out::size_limit, 1, "cannot write the report: File too large\n", false},
      {STIRLING_EXE,
       {"--help"},
       Out::full,
       1,
       "cannot write the help text: No space left on device\n",
       false},
      {STIRLING_PLOT_EXE,
       {"-h"},
       Out::size_limit,
       1,
       "cannot write the help text: File too large\n",
       false},
      {STIRLING_PLOT_EXE,
       {"--version"},
       Out::full,
       1,
       "cannot write the version: No space left on device\n",
       false},
      // The picture is in place: the status says so, apart from both success and failure.
      {STIRLING_PLOT_EXE,
       {},
       Out::full,
       2,
       "stirling.svg is written, but its confirmation could not be: No space left on device\n",
       true},
      {STIRLING_PLOT_EXE,
       {},
       Out::closed,
       2,
       "stirling.svg is written, but its confirmation could not be: Bad file descriptor\n",
       true},
      // Nor does a reader that went away end it by SIGPIPE: the picture is in place, and the
      // status must say so.
      {STIRLING_PLOT_EXE,
       {},
       Out::unread_pipe,
       2,
       "stirling.svg is written, but its confirmation could not be: Broken pipe\n",
       true},
      // The picture fits under the limit, its confirmation does not: the limit still fails the
      // write, after the picture is written.
      {STIRLING_PLOT_EXE,
       {},
       Out::past_limit,
       2,
       "stirling.svg is written, but its confirmation could not be: File too large\n",
       true},
      // Under the limit the picture itself cannot be written, and says so first.
      {STIRLING_PLOT_EXE,
       {},
       Out::size_limit,
       1,
       "stirling.svg: cannot write: File too large\n",
       false},
  };
  const TempDir elsewhere;
  constexpr rlim_t log_limit = 1 << 16;  // four times the example's picture
  const std::string log = (elsewhere.path() / "log").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << fs::path(c.exe).filename().string() << " " << (c.args.empty() ? "" : c.args[0])
                 << ", case " << static_cast<int>(c.out));
    put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    fs::remove(dir_.path() / "stirling.svg");
    // Under the limit standard error goes to a pipe, as to a terminal: the limit is on files.
    int err_pipe[2], out_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    ASSERT_EQ(::pipe(out_pipe), 0);
    ::close(out_pipe[0]);  // nobody reads what goes to the other end
    const Out out = c.out;
    const int err_end = err_pipe[1], out_end = out_pipe[1];
    if (out == Out::past_limit) testing_support::write_file(log, std::string(log_limit + 10, 'l'));
    const char* const log_name = log.c_str();
    Outcome r = run(
        c.exe, launch(c.args, out == Out::full ? fs::path("/dev/full") : elsewhere.path() / "out",
                      [out, err_end, out_end, log_name] {
                        if (out == Out::closed) ::close(1);
                        if (out == Out::past_limit) {
                          ::dup2(::open(log_name, O_WRONLY | O_APPEND), 1);
                          const rlimit limit{log_limit, log_limit};
                          ::setrlimit(RLIMIT_FSIZE, &limit);
                          ::signal(SIGXFSZ, SIG_DFL);
                        }
                        if (out == Out::unread_pipe) {
                          ::dup2(out_end, 1);
                          ::signal(SIGPIPE, SIG_DFL);
                        }
                        if (out == Out::size_limit) {
                          ::dup2(err_end, 2);
                          const rlimit nothing{0, 0};
                          ::setrlimit(RLIMIT_FSIZE, &nothing);
                          ::signal(SIGXFSZ, SIG_DFL);
                        }
                      }));
    ::close(err_pipe[1]);
    ::close(out_pipe[1]);
    if (out == Out::size_limit) {
      char buffer[512];
      const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
      r.err.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(err_pipe[0]);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fs::exists(dir_.path() / "stirling.svg"), c.picture);
    if (c.picture) {
      EXPECT_EQ(read_file(dir_.path() / "stirling.svg").rfind("<?xml", 0), 0U);
    }
  }
}

TEST_F(Program, AHungUpTerminalIsAFailure) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  // A terminal that hung up before the program wrote: every line fails as it is written, and
  // the error flag is all that is left at the end.
  const int terminal = testing_support::hung_up_terminal();
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  const auto on_terminal = [terminal] { ::dup2(terminal, 1); };
  const Outcome report = run(STIRLING_EXE, launch({}, "/dev/null", on_terminal));
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.err, "cannot write the report: Input/output error\n");
  const Outcome picture = run(STIRLING_PLOT_EXE, launch({}, "/dev/null", on_terminal));
  EXPECT_EQ(picture.status, 2);
  EXPECT_EQ(picture.err,
            "stirling.svg is written, but its confirmation could not be: Input/output error\n");
  ::close(terminal);
}

// Both programs answer --help, -h and --version without reading or writing anything else.
TEST_F(Program, HelpAndVersionReadAndWriteNothingElse) {
  const std::string old_picture = "<svg>an earlier picture</svg>\n";
  testing_support::write_file(dir_.path() / "stirling.svg", old_picture);
  // No stirling.dat: a program that went on to read it would fail.
  for (const char* exe : {STIRLING_EXE, STIRLING_PLOT_EXE}) {
    const std::string name = fs::path(exe).filename().string();
    for (const char* option : {"--help", "-h"}) {
      const Outcome r = run(exe, launch({option, "other.dat"}));
      EXPECT_EQ(r.status, 0) << name << " " << option;
      EXPECT_EQ(r.err, "") << name << " " << option;
      EXPECT_TRUE(r.out.starts_with("Usage: " + name + " [OPTION]... [TABLE]...\n")) << r.out;
      EXPECT_NE(r.out.find("stirling.dat"), std::string::npos) << name;
      EXPECT_NE(r.out.find("README"), std::string::npos) << name;
      EXPECT_NE(r.out.find("`man " + name + "`"), std::string::npos) << name;
      // The whole text as written for users, so that no line of it goes missing unseen.
      EXPECT_EQ(r.out, read_file(fs::path(FIXTURES_DIR) / (name + "_help.txt"))) << name;
    }
    const Outcome v = run(exe, launch({"--version"}));
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(v.out, name + " " + PROJECT_VERSION + "\n");
  }
  EXPECT_EQ(read_file(dir_.path() / "stirling.svg"), old_picture);
  EXPECT_EQ(listing(), std::vector<std::string>{"stirling.svg"});
}

// An argument that is no option names a table: one run each, in order, each report after a
// line naming its table when there are several, the status the worst of them.
TEST_F(Program, EachTableNamedIsOneRun) {
  const std::string example = read_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const std::string small = "600 10\n800 8\n700 6\n500 7\n600 10\n";
  put(small);  // stirling.dat is not read when a table is named
  fs::create_directory(dir_.path() / "data");
  testing_support::write_file(dir_.path() / "data" / "run1.dat", example);
  const std::string small_report = run().out;

  const Outcome one = run(STIRLING_EXE, launch({"data/run1.dat"}));
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(without_coarseness(one.err), "");
  EXPECT_EQ(one.out, example_report());

  const Outcome several =
      run(STIRLING_EXE, launch({"data/run1.dat", "missing.dat", "stirling.dat"}));
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(without_coarseness(several.err),
            "missing.dat: cannot open: No such file or directory\n");
  EXPECT_EQ(several.out, "data/run1.dat:\n" + example_report() + "stirling.dat:\n" + small_report);

  // "-" is standard input; after "--" every argument names a table, an option's name too.
  const fs::path input = dir_.path() / "data" / "run1.dat";
  const Outcome piped = run(STIRLING_EXE, launch({"-"}, {}, [input] {
                              const int fd = ::open(input.c_str(), O_RDONLY);
                              ::dup2(fd, 0);
                            }));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, example_report());
  testing_support::write_file(dir_.path() / "--help", "300 1\n");
  const Outcome named = run(STIRLING_EXE, launch({"--", "--help"}));
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(without_coarseness(named.err), "--help: 1 state read, at least 4 are needed\n");
  EXPECT_EQ(named.out, "");
}

TEST_F(Program, AnOptionAProgramDoesNotTakeIsRefused) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const struct {
    const char* exe;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {STIRLING_EXE, {"-q"}, "stirling: unknown option '-q' (stirling --help lists the options)\n"},
      {STIRLING_EXE,
       {"-o", "x.svg"},
       "stirling: unknown option '-o' (stirling --help lists the options)\n"},
      {STIRLING_PLOT_EXE,
       {"stirling.dat", "--verbose"},
       "stirling-plot: unknown option '--verbose' (stirling-plot --help lists the options)\n"},
      {STIRLING_PLOT_EXE, {"-o"}, "stirling-plot: -o needs a FILE\n"},
      {STIRLING_PLOT_EXE,
       {"-o", "a.svg", "x.dat", "y.dat"},
       "stirling-plot: -o names one picture, but 2 tables are named\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.exe, launch(c.args));
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(listing(), std::vector<std::string>{"stirling.dat"});
}

// The picture goes beside its table as <stem>.svg, or where -o says.
TEST_F(Program, EachPictureGoesBesideItsTable) {
  const std::string example = read_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  fs::create_directory(dir_.path() / "data");
  for (const char* name : {"data/run1.dat", "data/run2", "plain.svg"})
    testing_support::write_file(dir_.path() / name, example);
  const Outcome two = run(STIRLING_PLOT_EXE, launch({"data/run1.dat", "data/run2", "plain.svg"}));
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "data/run1.svg written\ndata/run2.svg written\n");
  EXPECT_EQ(two.err, "plain.svg: cannot write: it is the table read\n");
  EXPECT_EQ(read_file(dir_.path() / "plain.svg"), example);
  EXPECT_EQ(read_file(dir_.path() / "data" / "run1.svg"),
            read_file(dir_.path() / "data" / "run2.svg"));

  const Outcome named = run(STIRLING_PLOT_EXE, launch({"-o", "out.svg", "data/run1.dat"}));
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, "out.svg written\n");
  EXPECT_EQ(read_file(dir_.path() / "out.svg"), read_file(dir_.path() / "data" / "run1.svg"));
  const Outcome attached = run(STIRLING_PLOT_EXE, launch({"data/run1.dat", "--output=b.svg"}));
  EXPECT_EQ(attached.out, "b.svg written\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"b.svg", "data", "out.svg", "plain.svg"}));
}

// The frame itself in a forked child, on the example, with a study of the test's own.
Outcome run_frame(const fs::path& dir, cycle_program::Study study) {
  testing_support::AroundStart around;
  around.in_child = [study] {
    const char* argv[] = {"stirling", nullptr};
    const int status =
        cycle_program::run(1, argv, {.name = "stirling", .summary = "usage\n"}, study);
    std::fflush(stdout);  // as the return from main would
    ::_exit(status);
  };
  return testing_support::run_in(dir, "", {}, around);
}

TEST_F(Program, AFailedAllocationInAStudyEndsWithTheMessage) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const struct {
    const char* what;
    cycle_program::Study study;
    const char* out;
  } cases[] = {
      {"bad_alloc thrown",
       [](const cycle_program::Table&, std::span<const float>, std::span<const float>,
          const cycle::Figures&) -> std::string {
         std::fputs("written before\n", stdout);
         throw std::bad_alloc();
       },
       "written before\n"},
      // What operator new calls when memory is exhausted, before it could throw: the line
      // already written is flushed before the end.
      {"the new handler",
       [](const cycle_program::Table&, std::span<const float>, std::span<const float>,
          const cycle::Figures&) -> std::string {
         std::fputs("written before\n", stdout);
         std::get_new_handler()();
         return {};  // not reached: the handler ends the process
       },
       "written before\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_frame(dir_.path(), c.study);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, "Memory allocation failed\n") << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// The table cannot be opened for want of memory (the kernel's, or the stream's own): that is no
// fault of the file, and the run ends as any other failed allocation ends it.
TEST_F(Program, NoMemoryToOpenTheTableIsAFailedAllocation) {
  if (!testing_support::strace_found()) GTEST_SKIP() << "strace is missing";
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  for (const char* exe : {STIRLING_EXE, STIRLING_PLOT_EXE}) {
    SCOPED_TRACE(exe);
    std::vector<std::string> command = testing_support::under_strace();
    command.insert(command.end(), {"-P", "stirling.dat", "-e", "trace=open,openat", "-e",
                                   "inject=open,openat:error=ENOMEM", exe});
    const Outcome r = testing_support::run_in(dir_.path(), "/usr/bin/env", {}, {}, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testing_support::without_strace_notes(r.err), "Memory allocation failed\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), std::vector<std::string>{"stirling.dat"});
  }
}

// Whether a program file names a loader (an ELF PT_INTERP header): a dynamically linked program.
[[maybe_unused]] bool names_a_loader(const std::string& exe) {
  std::ifstream in(exe, std::ios::binary);
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  for (unsigned k = 0; in && k < header.e_phnum; ++k) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + k * std::uint64_t{header.e_phentsize}));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (in && segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// How far the start of a traced program got (the child called PTRACE_TRACEME before exec).
enum class Reached {
  nothing,  // the system refused the exec: no instruction of the program ran
  loading,  // the loader and the C library's own start-up ran, main did not
  main,     // the program's own code ran: main's first call to the system
};

// Follows the start of the child to the first call main makes to the system (setting SIGXFSZ
// aside, before anything of the program's own can fail), then lets it run on untraced.
[[maybe_unused]] Reached follow_start(pid_t pid) {
  int status = 0;
  // The exec failed and the child exited.
  if (!testing_support::next_stop(pid, status)) return Reached::nothing;
  if (WSTOPSIG(status) != SIGTRAP) {
    // The system ended the exec past the point of no return, before the program's first
    // instruction: a signal, not the stop after a successful exec.
    ::ptrace(PTRACE_DETACH, pid, nullptr, WSTOPSIG(status));
    return Reached::nothing;
  }
  if (!testing_support::run_to_system_call(pid, [](const __ptrace_syscall_info& call) {
        return call.entry.nr == SYS_rt_sigaction && call.entry.args[0] == SIGXFSZ;
      })) {
    return Reached::loading;
  }
  ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
  return Reached::main;
}

// Under every limit of the address space, from too small for the program to load to
// comfortable, a run is refused by the system before it starts, is refused by the loader (or the
// C library's start-up) with a message of its own and status 127, prints the whole of its output,
// or prints exactly the message and exits 1: once main runs, never a crash. Before main only the
// loader and the C library run (nothing_runs_before_main shows that none of the programs' own
// code does); in a band of limits they cannot report a failed allocation or a stack that cannot
// grow and end by SIGSEGV there: that alone is allowed, and counted.
TEST_F(Program, EveryAddressSpaceLimitEndsInAMessageOrACompleteRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const struct {
    const char* exe;
    std::string out;
  } programs[] = {{STIRLING_EXE, example_report()}, {STIRLING_PLOT_EXE, "stirling.svg written\n"}};
  for (const auto& p : programs) {
    const bool dynamic = names_a_loader(p.exe);  // for the figures printed
    int refused = 0, completed = 0, out_of_memory = 0, loader_crashed = 0;
    rlim_t smallest_completed = 0;
    const auto run_under = [&](rlim_t limit) {
      Reached reached = Reached::nothing;
      const Outcome r = testing_support::run_in(
          dir_.path(), p.exe, {},
          {.in_child =
               [limit] {
                 const rlimit as{limit, limit};
                 ::setrlimit(RLIMIT_AS, &as);
                 ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
               },
           .in_parent = [&reached](pid_t pid) { reached = follow_start(pid); }});
      if (reached == Reached::nothing && (r.signal != 0 || r.status == 127) && r.out.empty()) {
        ++refused;
      } else if (reached == Reached::loading && r.status == 127 && r.out.empty() &&
                 !r.err.empty()) {
        ++refused;
      } else if (reached == Reached::loading && r.signal == SIGSEGV && r.out.empty()) {
        ++loader_crashed;
      } else if (r.status == 0 && r.out == p.out && r.err.empty()) {
        ++completed;
        if (smallest_completed == 0 || limit < smallest_completed) smallest_completed = limit;
      } else if (r.status == 1 && r.err == "Memory allocation failed\n" &&
                 p.out.starts_with(r.out)) {
        ++out_of_memory;
      } else {
        ADD_FAILURE() << p.exe << " under " << limit << " bytes, start reached "
                      << static_cast<int>(reached) << ": status " << r.status << ", signal "
                      << r.signal << ", stderr " << r.err << ", stdout " << r.out;
      }
      return r.status == 0;
    };
    // Coarse steps up to the first limit that is enough, then every page of the megabyte
    // below it, where loading ends and the program's own allocations begin to fail.
    constexpr rlim_t page = 4096, coarse = 256 * page, most = 256 * coarse;  // 256 MiB
    rlim_t enough = coarse;
    while (enough < most && !run_under(enough))
      enough += coarse;
    ASSERT_LT(enough, most) << p.exe << " never completed";
    for (rlim_t limit = enough - coarse; limit < enough; limit += page)
      run_under(limit);
    EXPECT_GT(refused, 0) << p.exe;
    EXPECT_GT(out_of_memory, 0) << p.exe;
    EXPECT_GT(completed, 0) << p.exe;
    std::printf("%s (%s): runs from %llu KiB up; %d limits refused, %d ran out of memory%s\n",
                p.exe, dynamic ? "dynamically linked" : "fully static",
                static_cast<unsigned long long>(smallest_completed / 1024), refused, out_of_memory,
                loader_crashed == 0 ? ""
                                    : (", " + std::to_string(loader_crashed) +
                                       " ended by SIGSEGV before main, in the loader or the C "
                                       "library's start-up")
                                          .c_str());
  }
#endif
}

}  // namespace
