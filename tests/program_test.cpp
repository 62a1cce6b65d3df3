// The programs run as processes in a temporary folder, on fixture files; the frame they share
// run in a forked child where a study of the test's own must fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "cycle_program.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::TempDir;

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
  EXPECT_EQ(r.out, example_report());
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 15U);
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
    EXPECT_EQ(r.err, c.err) << c.text;
    EXPECT_EQ(lines_of(r.out).size(), c.status == 0 ? 15U : 0U) << c.text;
  }

  put_file(fs::path(FIXTURES_DIR) / "heading.dat");
  const Outcome r = run();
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
  };
  for (const auto& c : cases) {
    put(c.text);
    const Outcome r = run();
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(lines_of(r.out).size(), 15U) << c.what;
    const std::string notice = c.line == nullptr ? ""
                                                 : "stirling.dat: the last row (line " +
                                                       std::string(c.line) + open_path_notice;
    // The NaN case has a notice of its own first.
    EXPECT_TRUE(r.err.ends_with(notice)) << c.what << ": " << r.err;
    if (c.line == nullptr) {
      EXPECT_EQ(r.err.find("does not repeat"), std::string::npos) << c.what;
    }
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
    ASSERT_EQ(lines.size(), 15U) << c.what;
    EXPECT_TRUE(r.out.find("NaN") != std::string::npos ||
                r.out.find("Infinity") != std::string::npos)
        << c.what;
    // The notice names the cause on its own line; the report is unchanged.
    EXPECT_EQ(r.err, c.err) << c.what;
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
    cycle::Figures f{.work = work, .scan = {}};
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

TEST_F(Program, AReportThatCannotBeWrittenIsAFailure) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome full = run(STIRLING_EXE, launch({}, "/dev/full"));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "cannot write the report: No space left on device\n");

  // Help that cannot be written is no success either.
  const Outcome help = run(STIRLING_EXE, launch({"--help"}, "/dev/full"));
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "cannot write the report: No space left on device\n");
}

TEST_F(Program, AHungUpTerminalIsAFailure) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  // A terminal that hung up before the program wrote: every line fails as it is written, and
  // the error flag is all that is left at the end.
  const int terminal = testing_support::hung_up_terminal();
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  for (const char* exe : {STIRLING_EXE, STIRLING_PLOT_EXE}) {
    const Outcome hung = run(exe, launch({}, "/dev/null", [terminal] { ::dup2(terminal, 1); }));
    EXPECT_EQ(hung.status, 1) << exe;
    EXPECT_EQ(hung.err, "cannot write the report: Input/output error\n") << exe;
  }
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
      EXPECT_TRUE(r.out.starts_with("Usage: " + name + " [--help | --version]\n")) << r.out;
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

TEST_F(Program, OtherArgumentsAreIgnoredAloud) {
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const Outcome one = run(STIRLING_EXE, launch({"other.dat"}));
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err,
            "stirling: an argument is ignored ('other.dat'); the cycle is read from "
            "stirling.dat\n");
  EXPECT_EQ(one.out, example_report());

  // "--" ends the options: an option after it is taken for a file name, and ignored.
  const Outcome two = run(STIRLING_PLOT_EXE, launch({"-v", "--", "--help", "--"}));
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.err,
            "stirling-plot: arguments are ignored ('-v', '--help', '--'); the cycle is read from "
            "stirling.dat\n");
  EXPECT_EQ(two.out, "stirling.svg written\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"stirling.dat", "stirling.svg"}));

  // An ignored argument changes neither the refusal nor its status.
  put("300 1\n");
  const Outcome refused = run(STIRLING_EXE, launch({"other.dat"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "stirling: an argument is ignored ('other.dat'); the cycle is read from "
            "stirling.dat\n"
            "stirling.dat: 1 state read, at least 4 are needed\n");
}

// The frame itself in a forked child, on the example, with a study of the test's own.
Outcome run_frame(const fs::path& dir, cycle_program::Study study) {
  testing_support::AroundStart around;
  around.in_child = [study] {
    const char* argv[] = {"stirling", nullptr};
    const int status = cycle_program::run(1, argv, {"stirling", "usage\n"}, study);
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
       [](std::span<const float>, std::span<const float>, const cycle::Figures&) {
         std::fputs("written before\n", stdout);
         throw std::bad_alloc();
       },
       "written before\n"},
      // What operator new calls when memory is exhausted, before it could throw: the line
      // already written is flushed before the end.
      {"the new handler",
       [](std::span<const float>, std::span<const float>, const cycle::Figures&) {
         std::fputs("written before\n", stdout);
         std::get_new_handler()();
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

// Under every limit of the address space, from too small for the program to load to
// comfortable, a run fails to load (the loader's status 127 or a signal, before main), prints
// the whole of its output, or prints exactly the message and exits 1: never a crash of ours.
TEST_F(Program, EveryAddressSpaceLimitEndsInOneOfThreeWays) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
  put_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
  const struct {
    const char* exe;
    std::string out;
  } programs[] = {{STIRLING_EXE, example_report()}, {STIRLING_PLOT_EXE, "stirling.svg written\n"}};
  for (const auto& p : programs) {
    int failed_to_load = 0, completed = 0, out_of_memory = 0;
    const auto run_under = [&](rlim_t limit) {
      const Outcome r = run(p.exe, launch({}, {}, [limit] {
                              const rlimit as{limit, limit};
                              ::setrlimit(RLIMIT_AS, &as);
                            }));
      if ((r.status == 127 || r.status == -1) && r.out.empty()) {
        ++failed_to_load;
      } else if (r.status == 0 && r.out == p.out && r.err.empty()) {
        ++completed;
      } else if (r.status == 1 && r.err == "Memory allocation failed\n" &&
                 p.out.starts_with(r.out)) {
        ++out_of_memory;
      } else {
        ADD_FAILURE() << p.exe << " under " << limit << " bytes: status " << r.status << ", stderr "
                      << r.err << ", stdout " << r.out;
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
    EXPECT_GT(failed_to_load, 0) << p.exe;
    EXPECT_GT(out_of_memory, 0) << p.exe;
    EXPECT_GT(completed, 0) << p.exe;
  }
#endif
}

}  // namespace
