// The program run as a process on every table of tests/golden/: its standard output must be the
// .report beside the table byte for byte. The reports come from the reference model
// (tests/reference/cycle_reference.py), never from this program, and the tables are cycles on
// which every rounding rule of the arithmetic moves a printed digit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The names of the tables in the folder when the suite starts, so that a new pair of files is a
// new case.
std::vector<std::string> golden_tables() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GOLDEN_DIR)) {
    if (entry.path().extension() == ".dat") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenReport : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenReport, IsPrintedByteForByte) {
  const fs::path table = fs::path(GOLDEN_DIR) / (GetParam() + ".dat");
  const fs::path report = fs::path(GOLDEN_DIR) / (GetParam() + ".report");
  ASSERT_TRUE(fs::exists(report)) << report;
  testing_support::TempDir dir;
  fs::copy_file(table, dir.path() / "stirling.dat");
  const testing_support::Outcome r = testing_support::run_in(dir.path(), STIRLING_EXE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, testing_support::read_file(report));
}

// Test names take letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Tables, GoldenReport, ::testing::ValuesIn(golden_tables()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

// A folder given wrongly must not pass as a suite with nothing to check.
TEST(GoldenReports, TheFolderHoldsTheTables) {
  EXPECT_GE(golden_tables().size(), 5U) << GOLDEN_DIR;
}

}  // namespace
